// rar_encoder.h -- the RAR 2.0 compressor and archive writer behind `quaver pack`, callable from tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rar {

// How hard the match finder looks: hash-chain candidates tried per position.
inline constexpr int defaultChainLimit = 16;

// One compression stream: a single member, or the members of a solid archive one after another. The encoder keeps
// its own copy of everything the decoder carries from member to member (window, distances, tables).
struct streamt;
struct streamDeletert {
    void operator()(streamt* stream) const;
};
using streamPtr = std::unique_ptr<streamt, streamDeletert>;

streamPtr streamCreate(int chainLimit = defaultChainLimit);

// The packed data of one member compressed on its own (a fresh stream). Empty input gives a table set and nothing
// else, which decodes to nothing.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data, int chainLimit = defaultChainLimit);

// --- Archives ---

struct memberInt {
    std::string name;                 // as stored: backslash separators, at most 259 bytes
    std::vector<std::uint8_t> data;
    std::uint32_t dosTime = 0;        // MS-DOS date and time
    std::uint32_t attributes = 0x20;  // Windows attributes ("archive")
};

struct packOptionst {
    bool solid = false;
    bool store = false;               // store every member
    int chainLimit = defaultChainLimit;
    std::function<void(std::size_t done, std::size_t total)> progress;   // bytes of input handled so far
};

struct memberReportt {
    std::uint32_t packedSize;
    bool stored;
};

// A complete RAR 2.0 archive: marker, archive header, one file block per member (unpack version 20, Win32 host,
// header and file CRCs). report, if given, receives one entry per member.
std::vector<std::uint8_t> writeArchive(const std::vector<memberInt>& members, const packOptionst& options,
                                       std::vector<memberReportt>* report = nullptr);

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// MS-DOS date and time (local fields as given, 2-second resolution).
std::uint32_t dosTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace rar
