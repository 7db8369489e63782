// ssab.h -- sound output: plays a music stream; its play position is the show's clock.
#pragma once

#include <cstdint>

struct vorbis_streamt;
struct ssab_streamt;

struct ssabt {
    void (*initSystem)();
    std::int32_t (*freeSystem)();
    ssab_streamt* (*startStream)(vorbis_streamt* music);   // a new stream, already playing
    void (*stopStream)(ssab_streamt* stream);
    double (*getStreamTime)(ssab_streamt* stream);         // seconds played since the start
    void (*setStreamTime)(ssab_streamt* stream, std::uint32_t blocks);
};

ssabt* ssab_getInterface();
