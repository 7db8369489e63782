// capture_local.h -- the recorder's encoders, shared by its files and tests.
#pragma once

#include <cstdint>

namespace capture {

struct mp4Writert;

// Opens an MP4 file (H.264 video of width x height at fps, AAC stereo audio at 44100 Hz) for writing at path.
// Null, with the reason in why, on failure.
mp4Writert* openMp4(const char* path, int width, int height, int fps, char* why, int whySize);
// One picture: width x height blue-green-red-alpha pixels, bottom row first.
bool writeVideo(mp4Writert* writer, const std::uint8_t* bgra);
// Interleaved stereo 16-bit samples, any count.
bool writeAudio(mp4Writert* writer, const std::int16_t* samples, int frames);
// Flushes the encoders and writes the file's index; closes and frees the writer either way.
bool closeMp4(mp4Writert* writer);

// The three planes of a 4:2:0 picture: luma at full size, the two colour differences at half size rounded up.
struct yuvPlanest {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
    int yStride, uStride, vStride;   // bytes from one row to the next
};

// width x height blue-green-red-alpha pixels, bottom row first, to BT.601 studio-range planes, top row first.
void bgraToYuv420(const std::uint8_t* bgra, int width, int height, const yuvPlanest& out);
// The same without vector instructions: the reference the vector pass is held to.
void bgraToYuv420Scalar(const std::uint8_t* bgra, int width, int height, const yuvPlanest& out);

// Writes width x height blue-green-red-alpha pixels, bottom row first, as an RGB PNG file.
bool writePng(const char* path, int width, int height, const std::uint8_t* bgra);

}  // namespace capture
