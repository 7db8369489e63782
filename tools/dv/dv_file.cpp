// dv_file.cpp -- DV clip files from and to their contents.
#include <cstring>

#include "clip/dv_format.h"
#include "core/bytes.h"
#include "dv/dv_tool.h"

namespace dvtool {

namespace {

// Turns a clip's contents into the bytes of a DV file and back. Writer and reader walk one layout:
// a header, a table with one entry per frame, then the coded planes back to back in table order.
// Neither uses a stored offset for a plane; each finds it by adding up the sizes before it.
// Numbers are written as 32-bit words, lowest byte first.
void putWord(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint64_t fileSize(std::size_t frames, std::uint64_t codedBytes)
{
    return dv::headerSize + dv::entrySize * std::uint64_t{frames} + codedBytes;
}

std::vector<std::uint8_t> writeDV(const streamt& stream)
{
    std::uint64_t coded = 0;
    for (const auto& frame : stream.frames) coded += frame.size();
    // The buffer starts as zeros, so a header or table byte that nothing below writes is 0 in the
    // file.
    std::vector<std::uint8_t> out(fileSize(stream.frames.size(), coded), 0);
    std::memcpy(out.data() + dv::magicOffset, dv::magic, sizeof dv::magic);
    putWord(out, dv::widthOffset, static_cast<std::uint32_t>(stream.width));
    putWord(out, dv::heightOffset, static_cast<std::uint32_t>(stream.height));
    putWord(out, dv::numFramesOffset, static_cast<std::uint32_t>(stream.frames.size()));
    std::size_t data = dv::headerSize + dv::entrySize * stream.frames.size();
    for (std::size_t i = 0; i < stream.frames.size(); ++i) {
        putWord(out, dv::headerSize + dv::entrySize * i + dv::entryFrameSizeOffset, static_cast<std::uint32_t>(stream.frames[i].size()));
        // An empty frame keeps its table entry with size 0, but the copy is skipped because an
        // empty vector may hand memcpy a null pointer.
        if (!stream.frames[i].empty()) std::memcpy(out.data() + data, stream.frames[i].data(), stream.frames[i].size());
        data += stream.frames[i].size();
    }
    return out;
}

streamt readDV(const std::vector<std::uint8_t>& file)
{
    // This comes before any field is used: the casts to size_t and the iterator sums below do no
    // range checks of their own.
    if (const char* problem = dv::checkDV(file)) throw errort(problem);
    streamt stream;
    stream.width = bytes::i32(file, dv::widthOffset);
    stream.height = bytes::i32(file, dv::heightOffset);
    const auto count = static_cast<std::size_t>(bytes::i32(file, dv::numFramesOffset));
    std::size_t data = dv::headerSize + dv::entrySize * count;
    for (std::size_t i = 0; i < count; ++i) {
        const auto size = static_cast<std::size_t>(bytes::i32(file, dv::headerSize + dv::entrySize * i + dv::entryFrameSizeOffset));
        stream.frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(data), file.begin() + static_cast<std::ptrdiff_t>(data + size));
        data += size;
    }
    return stream;
}

}  // namespace dvtool
