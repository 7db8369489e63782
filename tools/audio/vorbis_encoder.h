// vorbis_encoder.h -- 44100 Hz stereo samples to an Ogg Vorbis file in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio {

// Interleaved stereo samples in -1..1 at 44100 Hz; quality -0.1 to 1.0. The result is the same bytes for the same
// input (the stream's serial number is fixed). Empty with *problem set when the encoder refuses the settings.
std::vector<std::uint8_t> encodeVorbis(const std::vector<float>& stereo, float quality, const std::string& title,
                                       std::string* problem);

}  // namespace audio
