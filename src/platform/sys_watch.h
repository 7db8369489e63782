// sys_watch.h -- noticing changed files in a folder (--watch), by polling their times and sizes.
#pragma once

#include <string>
#include <vector>

struct sys_watcht;

// Remembers every file below folder as it is now. Null when folder cannot be read.
sys_watcht* sys_watchFolder(const char* folder);

// The files below the folder, as paths relative to it with '/' between parts, that were added or changed since the
// previous call (or since sys_watchFolder). A file still being written is reported once more when it settles.
std::vector<std::string> sys_changedFiles(sys_watcht* watch);

void sys_unwatchFolder(sys_watcht* watch);   // safe with null
