// image_fuzz_support.h -- the surroundings the picture loaders (and the movie and scene loaders, which decode
// pictures) need: the engine, started once per fuzzing process, with one member served under every name.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "support/engine.h"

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
    testing_support::startEngine({.files = &files});
}

// A texture upload that resamples the picture to powers of two as the OpenGL renderer does, so the decoders'
// buffer sizes are exercised, and keeps nothing.
inline void uploadResampled(imaget* image, std::int32_t)
{
    const std::int32_t width = image->width, height = image->height;
    interfaces.image->adjustTo2n(image);
    image->width = width;
    image->height = height;
    image->texture = 1;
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
