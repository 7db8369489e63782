// quaver.h -- what the toolchain's subcommands share: their table entry, failure reports and file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quaver {

struct commandt {
    const char* name;
    const char* summary;   // one line for `quaver --help`
    int (*run)(int argc, char** argv);   // argv[0] is the subcommand's name; returns the exit status
};

// Prints "quaver <command>: <subject>: <problem>" (or without the subject when it is empty) to standard error and
// returns 1, so that a subcommand can fail with `return fail(...)`.
int fail(const char* command, const std::string& subject, const std::string& problem);

// True when argv holds -h or --help.
bool wantsHelp(int argc, char** argv);

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::string* problem);

// Writes to a temporary file beside path and renames it over path, so a failed run leaves nothing half-written.
// executable: give the result the run bits.
bool writeFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* problem,
                     bool executable = false);

}  // namespace quaver
