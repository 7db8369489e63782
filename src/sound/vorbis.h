// vorbis.h -- the music: an Ogg Vorbis member decoded into 16-bit stereo blocks.
#pragma once

#include <cstdint>

struct vorbis_streamt;

// The most frames one getBlock call writes: its caller's buffer holds this many stereo frames.
inline constexpr std::int32_t vorbisBlockFrames = 32768;

struct vorbist {
    vorbis_streamt* (*initStream)(const char* oggfile);                      // null when the file cannot be loaded
    std::int32_t (*closeStream)(vorbis_streamt* stream);
    std::int32_t (*getBlock)(std::int16_t* buffer, vorbis_streamt* stream);   // frames written, or -1 at the end
    std::int32_t (*nextBlock)(vorbis_streamt* stream);                        // bytes fed (1..4096), or -1
};

vorbist* vorbis_getInterface();

// Moves the music so that the next getBlock begins with music frame `frame` (frames counted from the music's first
// at 0), exactly the frames a decoding from the start would give from there. Decoding starts again from the last
// page that ends before the frame, so the cost does not grow with the distance. Returns the frame reached: less at
// the end of the music, where getBlock then ends it. For the sound output, which stops its callback first.
std::int64_t vorbis_seekFrame(vorbis_streamt* stream, std::int64_t frame);
