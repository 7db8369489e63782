// quaver.h -- what the toolchain's subcommands share: their table entry, failure reports and file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"

namespace quaver {

// A subcommand's command line is read by options::parse against the subcommand's option table (core/options.h),
// which reports mistakes in the command line; fail reports what goes wrong after that.

// Prints "quaver <command>: <subject>: <problem>" (or without the subject when it is empty) to standard error and
// returns 1, so that a subcommand can fail with `return fail(...)`.
int fail(const char* command, const std::string& subject, const std::string& problem);

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::string* problem);

// Writes to a temporary file beside path and renames it over path, so a failed run leaves nothing half-written.
// executable: give the result the run bits.
bool writeFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* problem,
                     bool executable = false);

}  // namespace quaver
