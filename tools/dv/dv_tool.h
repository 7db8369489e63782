// dv_tool.h -- the DV toolchain: writing and reading clip files, encoding pictures to MPEG-4 Part 2 planes,
// wrapping an existing stream, and decoding a clip with the player's own decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/memsys.h"

namespace dvtool {

struct errort : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A clip's contents: its size and one coded plane per frame, the first carrying the stream's layer header.
struct streamt {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> frames;
};

// The player loads every file through its scratch area, so a clip may be at most this large.
inline constexpr std::uint64_t largestClip = TEMP_SIZE;

// The bytes of the DV file that holds these frames.
std::uint64_t fileSize(std::size_t frames, std::uint64_t codedBytes);

std::vector<std::uint8_t> writeDV(const streamt& stream);
streamt readDV(const std::vector<std::uint8_t>& file);   // throws errort with the player's description

struct encodeOptionst {
    int width = 0, height = 0;   // 0: the input's size
    int fps = 30;                // a video input is sampled this many times a second
    int quality = 4;             // quantiser 2 (finest) to 31
};

// Called now and then with the frames written so far.
using progresst = std::function<void(int frames)>;

// Encodes a video libavformat reads, or a folder of PNG files taken in name order, one coded plane per frame and
// no B-frames. Throws errort, also as soon as the clip grows past largestClip.
streamt encode(const std::filesystem::path& input, const encodeOptionst& options, const progresst& progress);

// Wraps the coded planes of an MPEG-4 Part 2 stream as they are. Throws errort naming the first B-frame, which a
// clip cannot hold, a clip larger than largestClip, or any other reason the stream cannot be wrapped.
streamt copy(const std::filesystem::path& input);

// Decodes the clip frame by frame in order with the player's clip module and hands the wanted frames (counted from
// 0) to take as width x height red, green, blue, alpha pixels, top row first. Throws errort for a clip the player
// refuses or a frame number past its end.
void render(const std::vector<std::uint8_t>& file, const std::vector<int>& wanted,
            const std::function<void(int frame, int width, int height, const std::vector<std::uint8_t>& rgba)>& take);

}  // namespace dvtool
