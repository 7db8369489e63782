// dv_format.h -- the DV clip file: header fields, the frame table, and the kinds of coded frames it carries.
//
// A DV file is little-endian: a 64-byte header, a table of one 8-byte entry per frame right after it, then the
// frames' coded data one after another in table order. Each frame is one coded video object plane (VOP) of an
// MPEG-4 Part 2 stream; the first also carries the video object layer header the decoder starts from. The loader,
// the check, the `quaver dv` writer and reader, the fuzzer and the tests all read these constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dv {

inline constexpr std::uint8_t magic[4] = {'D', 'V', '!', '!'};

// Header fields: offset of each 4-byte word. Fields marked "stored as 0" are playback state the loader keeps in
// the native record; a writer stores 0 there.
inline constexpr std::size_t magicOffset = 0;        // magic
inline constexpr std::size_t decoderOffset = 4;      // reserved: the decoder instance; stored as 0
inline constexpr std::size_t widthOffset = 8;        // signed word, pixels
inline constexpr std::size_t heightOffset = 12;      // signed word, pixels
inline constexpr std::size_t nextFrameOffset = 16;   // signed word; stored as 0
inline constexpr std::size_t numFramesOffset = 20;   // signed word, at least 1
inline constexpr std::size_t speedOffset = 24;       // float; stored as 0
inline constexpr std::size_t startTimeOffset = 28;   // float; stored as 0
inline constexpr std::size_t tableOffset = 32;       // the frame table's offset from headerSize; must be 0
inline constexpr std::size_t imageOffset = 36;       // 28 reserved bytes: the frame image record; stored as 0
inline constexpr std::size_t imageSize = 28;
inline constexpr std::size_t headerSize = 64;        // the frame table starts here

// Frame table entry: the coded size, then a reserved word (the frame's data pointer in memory; stored as 0).
inline constexpr std::size_t entrySize = 8;
inline constexpr std::size_t entryFrameSizeOffset = 0;   // signed word, bytes
inline constexpr std::size_t entryReservedOffset = 4;

// Frames are at most this many pixels each way: the texture upload's limit.
inline constexpr std::int32_t maxDimension = 1024;

// The problem with a DV file's bytes (magic, size, frame count, table offset, every frame inside the file, the
// header's frame size against the one the coded stream gives), or null when the loader takes it. The one check the
// loader, the tools and the fuzzer share. A problem's text lasts until the next check on the same thread.
const char* checkDV(std::span<const std::uint8_t> file);

// --- Coded frames ---

// The MPEG-4 Part 2 start codes the tools look for: 00 00 01 then the code byte.
inline constexpr std::uint8_t vopStartCode = 0xB6;          // a coded plane
inline constexpr std::uint8_t vosStartCode = 0xB0;          // visual object sequence header
inline constexpr std::uint8_t groupStartCode = 0xB3;        // group of VOP header
inline constexpr std::uint8_t layerStartCodeFirst = 0x20;   // video object layer: 0x20 to 0x2F

// The two bits after a VOP start code.
enum class frameKind : std::uint8_t { intra = 0, predicted = 1, bidirectional = 2, sprite = 3, none = 0xFF };

inline constexpr char frameKindLetter[] = {'I', 'P', 'B', 'S'};

// The kind of the first plane in a frame's coded data, or none when it holds no VOP start code.
constexpr frameKind firstFrameKind(std::span<const std::uint8_t> data)
{
    for (std::size_t i = 0; i + 4 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == vopStartCode)
            return static_cast<frameKind>(data[i + 4] >> 6);
    return frameKind::none;
}

// The frame size the first video object layer header in data gives (the first frame carries it): false when data
// holds none, its shape is not rectangular or its bits break off before the size.
bool layerSize(std::span<const std::uint8_t> data, std::int32_t* width, std::int32_t* height);

// Whether the data begins with the stream headers a decoder starts from (a sequence or layer start code first).
constexpr bool startsWithLayerHeader(std::span<const std::uint8_t> data)
{
    if (data.size() < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
    return data[3] == vosStartCode || (data[3] >= layerStartCodeFirst && data[3] <= layerStartCodeFirst + 0xF) ||
           data[3] < 0x20;   // 00-1F: video object start code, which precedes the layer
}

}  // namespace dv
