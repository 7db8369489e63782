// audio_test.cpp -- `quaver music`'s decoding: any rate and channel count to 44100 Hz stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "audio/audio_decoder.h"

namespace {

// Both helpers write the bytes in the machine's own order, which matches WAV's little-endian
// fields only on a little-endian machine.
void put32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

// A mono 16-bit WAV of `seconds` of a 441 Hz sine at half scale.
std::filesystem::path writeMonoWav(int rate, double seconds)
{
    const auto path = std::filesystem::temp_directory_path() / "quaver_audio_test.wav";
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The size of all that follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for
    // the data chunk's header, then the samples. 44100 frames give 88236.
    put32(out, 36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);   // PCM
    put16(out, 1);   // mono
    put32(out, static_cast<std::uint32_t>(rate));
    // Bytes per second: one channel of two bytes, so 22050 Hz gives 44100.
    put32(out, static_cast<std::uint32_t>(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, frames * 2);
    // Goes through the signed type first, because converting a negative floating-point value
    // straight to an unsigned one is undefined.
    for (std::uint32_t i = 0; i < frames; ++i) put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * 441.0 * i / rate))));
    return path;
}

TEST(MusicDecoding, MonoAtAnotherRateBecomesStereoAt44100)
{
    const auto path = writeMonoWav(22050, 2.0);
    std::string problem;
    const std::vector<float> stereo = audio::decodeToStereo44100(path.string(), &problem);
    ASSERT_FALSE(stereo.empty()) << problem;
    // 44100 frames at 22050 Hz should double to 88200; the margin of 200 frames leaves room for
    // the resampler's edges.
    EXPECT_NEAR(stereo.size() / 2.0, 88200.0, 200.0) << "two seconds at 44100 Hz";
    float peak = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        ASSERT_FLOAT_EQ(stereo[i], stereo[i + 1]) << "both channels carry the mono signal";
        peak = std::max(peak, std::fabs(stereo[i]));
    }
    // The sine's peak of 16384 out of 32768 is 0.5 as a float.
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    std::filesystem::remove(path);
}

TEST(MusicDecoding, FilesWithoutAudioAreReported)
{
    std::string problem;
    EXPECT_TRUE(audio::decodeToStereo44100("/nonexistent/music.wav", &problem).empty());
    EXPECT_FALSE(problem.empty());
    const auto text = std::filesystem::temp_directory_path() / "quaver_audio_test.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is decoded.
    std::ofstream(text) << "not audio at all";
    // Cleared so that the last check cannot pass on the missing file's message.
    problem.clear();
    EXPECT_TRUE(audio::decodeToStereo44100(text.string(), &problem).empty());
    EXPECT_FALSE(problem.empty());
    std::filesystem::remove(text);
}

}  // namespace
