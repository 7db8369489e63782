// audio_decoder.h -- any audio file libavformat reads, as 44100 Hz stereo float samples.
#pragma once

#include <string>
#include <vector>

namespace audio {

// Decodes the file's best audio stream, converted to interleaved stereo at 44100 Hz in -1..1. Empty, with the
// reason in *problem, when the file cannot be read or holds no audio.
std::vector<float> decodeToStereo44100(const std::string& path, std::string* problem);

}  // namespace audio
