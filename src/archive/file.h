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
