// rar_encoder_local.h -- what the RAR 2.0 encoder's files and their tests share: symbols, tokens, the match finder
// and the encoder's copy of the decoder state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rar_huffman.h"

namespace rar {

// Symbol alphabets of one table set, in the order the lengths are sent.
inline constexpr int mainSymbols = 298;    // 0-255 literals, 256 last match, 257-260 old distances,
                                           // 261-268 short distances, 269 new tables, 270-297 lengths
inline constexpr int distSymbols = 48;
inline constexpr int repSymbols = 28;      // lengths after an old-distance code
inline constexpr int tableSymbols = mainSymbols + distSymbols + repSymbols;   // 374
inline constexpr int levelSymbols = 19;    // the code that sends the code lengths
inline constexpr std::uint32_t windowSize = 1u << 20;
inline constexpr std::uint32_t maxDistance = windowSize - 1;
inline constexpr int newTablesSymbol = 269;

inline constexpr std::uint8_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr std::uint8_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr auto distanceBits = [] {   // four 0s, two each of 1 to 15, then fourteen 16s
    std::array<std::uint8_t, 48> bits{};
    for (int i = 4; i < 34; ++i) bits[i] = static_cast<std::uint8_t>((i - 2) / 2);
    for (int i = 34; i < 48; ++i) bits[i] = 16;
    return bits;
}();
inline constexpr auto distanceBase = [] {   // each base plus 2^bits is the next
    std::array<std::uint32_t, 48> base{};
    for (int i = 1; i < 48; ++i) base[i] = base[i - 1] + (1u << distanceBits[i - 1]);
    return base;
}();
static_assert(distanceBase[11] == 48 && distanceBase[33] == 98304 && distanceBase[36] == 262144 &&
              distanceBase[47] == 983040);
inline constexpr std::uint8_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr std::uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// One coded item: the main symbol, then extra1, then sub (distance symbol after a length code, repeat-length symbol
// after an old-distance code), then extra2.
struct tokent {
    std::uint16_t main;
    std::uint8_t extra1Bits;
    std::uint8_t sub;   // noSub when absent
    std::uint8_t extra2Bits;
    std::uint32_t extra1;
    std::uint32_t extra2;
};
inline constexpr std::uint8_t noSub = 0xFF;

// The decoder's match history, mirrored: what old-distance and last-match codes refer to.
struct distanceStatet {
    std::uint32_t oldDist[4];
    std::uint32_t oldIndex;
    std::uint32_t lastDist, lastLength;
};

// Hash chains over every byte the stream's decoder has in its window. history holds the stream (after floor; plain
// archives run their members one after another through one finder), positions are indexes into it; prev is a ring
// over the window. Candidates are always verified by comparing bytes, so stale
// chain entries (after a member is taken back) cost time, never correctness.
struct matchFindert {
    std::vector<std::uint8_t> history;
    std::vector<std::uint32_t> head;    // 3-byte hash -> last position
    std::vector<std::uint32_t> prev;    // position mod window -> previous position with the same hash
    std::vector<std::uint32_t> pairs;   // 2-byte value -> last position, for the short-distance codes
    std::size_t floor;                  // where the stream starts in history: matches reach no further back
    int chainLimit;
};

void finderReset(matchFindert& finder, int chainLimit);

// Turns history[begin, end) into tokens (appended to out) until end or until budget tokens were added; returns the
// position reached. Matches never run past end.
std::size_t tokenize(matchFindert& finder, distanceStatet& state, std::size_t begin, std::size_t end,
                     std::vector<tokent>& out, std::size_t budget);

// Lengths and the table-set writer.
struct tableSett {
    std::array<std::uint8_t, tableSymbols> lengths;
    std::array<std::uint16_t, tableSymbols> codes;
};

// Writes a table set (header bits, code-length code, run-length coded deltas against old) and makes old the new
// lengths. Returns the bits written. With out null it only counts.
std::uint64_t writeTables(bitWritert* out, const std::uint8_t* lengths, std::uint8_t* old);

}  // namespace rar
