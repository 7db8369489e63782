// memory_files.h -- a file table serving files from memory into the scratch area, as the archive's table does,
// for tests that are about what is loaded rather than where it comes from.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "memory/memsys.h"

namespace testing_support {

inline std::map<std::string, std::vector<std::uint8_t>>& files()
{
    static std::map<std::string, std::vector<std::uint8_t>> all;
    return all;
}

inline std::int32_t loadFile(const char* name, void* destination)
{
    const auto it = files().find(name);
    if (it == files().end()) return 0;
    if (!it->second.empty()) std::memcpy(destination, it->second.data(), it->second.size());
    return static_cast<std::int32_t>(it->second.size());
}
inline std::int32_t loadFileToTemp(const char* name) { return loadFile(name, interfaces.mem->temparea); }
inline void fileNothing(void*) {}
inline void fileStop() {}
inline filet memoryFiles = {.initSystem = fileNothing, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp,
                            .freeSystem = fileStop};

}  // namespace testing_support
