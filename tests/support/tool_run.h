// tool_run.h -- running the quaver program as a user would, and scratch files for its inputs and outputs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/command_run.h"

namespace testing_support {

// Runs QUAVER_TOOL with the arguments through the shell; the output holds standard output and standard error.
inline runt quaver(const std::string& arguments) { return run(std::string(QUAVER_TOOL) + " " + arguments + " 2>&1"); }

// A path in a folder of this test process's own, named after the test program.
inline std::filesystem::path scratch(const std::string& program, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (program + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace testing_support
