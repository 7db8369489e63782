// tool_run.h -- running the quaver program as a user would, and scratch files for its inputs and outputs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

struct runt {
    int status;
    std::string output;   // standard error and standard output together
};

// Runs QUAVER_TOOL with the arguments through the shell.
inline runt quaver(const std::string& arguments)
{
    const std::string command = std::string(QUAVER_TOOL) + " " + arguments + " 2>&1";
    runt r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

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
