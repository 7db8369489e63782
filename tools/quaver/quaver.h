// quaver.h -- what the toolchain's subcommands share: their table entry, failure reports and file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/options.h"

namespace quaver {

// A subcommand's command line is read by options::parse against the subcommand's option table (core/options.h),
// which reports mistakes in the command line; fail reports what goes wrong after that.

// Prints "quaver <command>: <subject>: <problem>" (or without the subject when it is empty) to standard error and
// returns 1, so that a subcommand can fail with `return fail(...)`.
int fail(const char* command, const std::string& subject, const std::string& problem);

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::string* problem);

// Writes to a temporary file beside path (path.tmpPID) and renames it over path, so a failed run leaves nothing
// half-written; the temporaries of path that runs killed while writing left behind are removed first.
// executable: give the result the run bits.
bool writeFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string* problem,
                     bool executable = false);

// `build`: reads the JSON description in, has make turn it into the file's bytes (make adds warnings, takes paths
// relative to baseDir and throws std::runtime_error naming what is wrong), prints the warnings and writes out
// atomically. Every failure names its file.
int buildFromDescription(const char* command, const std::string& in, const std::string& out,
                         const std::function<std::vector<std::uint8_t>(const nlohmann::ordered_json& document,
                                                                       const std::filesystem::path& baseDir,
                                                                       std::vector<std::string>* warnings)>& make);

// `dump`: reads the binary file in and has print turn it into record text, saying whether writing the records back
// gives the same bytes (a warning when not); writes the text to out, or to standard output when out is empty.
// print throws std::runtime_error for a file it refuses.
int dumpRecords(const char* command, const std::string& in, const std::string& out,
                const std::function<std::string(const std::vector<std::uint8_t>& file, bool* sameBytes)>& print);

// `render`: makes the folder outDir and runs draw, which hands each picture (the text naming it and its PNG bytes)
// to the writer it is given: the picture goes to outDir/<text>.png and is reported as "<what> <text> -> <path>".
// draw throws std::runtime_error naming what is wrong with in.
using picturewritert = std::function<void(const std::string& text, const std::vector<std::uint8_t>& png)>;
int renderPictures(const char* command, const std::string& in, const std::string& outDir, const char* what,
                   const std::function<void(const picturewritert& write)>& draw);

}  // namespace quaver
