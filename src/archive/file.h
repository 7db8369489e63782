// file.h -- the file interface: archive members by name.
#pragma once

#include <cstdint>

struct filet {
    void (*initSystem)(void* param);                                   // find and unscramble the archive; param unused
    std::int32_t (*loadFile)(const char* name, void* destination);     // bytes written; 0 = no such member
    std::int32_t (*loadFileToTemp)(const char* name);                  // loadFile into the static heap's temparea
    void (*freeSystem)();                                              // nothing: the archive stays in memory
};

filet* file_getInterface();

// A file table reading from a folder laid out like the archive's data\ folder instead of the archive (--data): names
// fold as the archive's do, and nothing outside the folder is served. Null when folder is no readable folder.
filet* file_useFolder(const char* folder);
