// image_fuzz_support.h -- the surroundings the picture loaders need, set up once per fuzzing process.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "core/system.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/sys.h"

namespace image_fuzz {

inline std::vector<std::uint8_t> member;   // the one archive member every name loads

inline std::int32_t loadFileToTemp(const char*)
{
    std::memcpy(interfaces.mem->temparea.ptr, member.data(), member.size());
    return static_cast<std::int32_t>(member.size());
}
inline std::int32_t loadFile(const char*, void* destination)
{
    std::memcpy(destination, member.data(), member.size());
    return static_cast<std::int32_t>(member.size());
}
inline void noParam(void*) {}
inline void nothing() {}
inline filet files = {.initSystem = noParam, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp, .freeSystem = nothing};

inline void setUp()
{
    static bool done = false;
    if (done) return;
    done = true;
    sys_setHeadless(true);
    getInterfaces();
    interfaces.file = &files;
    interfaces.mem->init(4 << 20);
    interfaces.tmem->init(16 << 20);
    interfaces.malloc->initSystem(0x1000000);
}

// Runs one picture through the texture upload's resampling as well, with every buffer returned afterwards.
template <class Load>
void run(Load load)
{
    interfaces.tmem->setFreePoint();
    interfaces.mem->setFreePoint();
    imaget image{};
    load(&image);
    interfaces.image->adjustTo2n(&image);
    interfaces.mem->freeMemFromPoint();
    interfaces.tmem->freeMemFromPoint();
}

}  // namespace image_fuzz
