// rar_huffman.h -- length-limited canonical Huffman codes and an MSB-first bit writer for the RAR 2.0 encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rar {

inline constexpr int maxCodeLength = 15;   // the decoder's tables resolve codes of 1 to 15 bits

// Code lengths for the given symbol counts, none longer than limit. Unused symbols get 0; a lone used symbol gets 1
// (the decoder needs at least one bit per symbol).
void buildLengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> lengths);

// Canonical codes for the lengths: shorter codes first, symbols of one length in symbol order, numerically
// increasing, which is the order the decoder assigns them in.
void buildCodes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes);

// Sum of freq * length: the bits the symbols cost with these lengths.
std::uint64_t codedBits(std::span<const std::uint32_t> freq, std::span<const std::uint8_t> lengths);

// Bits are written most significant first, as the decoder reads them.
struct bitWritert {
    std::vector<std::uint8_t> bytes;
    std::uint64_t acc = 0;   // pending bits, right-aligned
    int count = 0;           // number of pending bits (< 8 between calls)

    void put(std::uint32_t value, int bits)   // bits <= 32
    {
        if (bits == 0) return;
        acc = (acc << bits) | (value & ((std::uint64_t{1} << bits) - 1));
        count += bits;
        while (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(acc >> count));
        }
        acc &= (std::uint64_t{1} << count) - 1;
    }
    std::uint64_t bitCount() const { return bytes.size() * 8 + count; }
    // Pads the last byte with zero bits.
    void finish()
    {
        if (count > 0) bytes.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
        acc = 0;
        count = 0;
    }
};

}  // namespace rar
