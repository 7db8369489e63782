// rar_builder.h -- hand-assembled RAR 2.0 archives for the archive tests: blocks, bit streams, canonical codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/rar.h"

namespace rartest {

using bytes = std::vector<std::uint8_t>;

inline void put16(bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline void fixHeaderCrc(bytes& archive, std::size_t blockStart, std::size_t headSize)
{
    const std::uint16_t crc = rar_headerCrc(archive.data() + blockStart, headSize);
    archive[blockStart] = static_cast<std::uint8_t>(crc);
    archive[blockStart + 1] = static_cast<std::uint8_t>(crc >> 8);
}

struct membert {
    std::string name;
    bytes data;                    // packed data as stored
    std::uint32_t unpackedSize;
    std::uint8_t method = rarMethodStored;
    std::uint8_t unpackVersion = 20;
    std::uint16_t flags = 0;       // rarLongBlock is always added
    std::uint32_t crc = 0;         // CRC-32 of the unpacked data
};

inline membert stored(const std::string& name, const std::string& text)
{
    membert m{name, bytes(text.begin(), text.end()), static_cast<std::uint32_t>(text.size())};
    m.crc = rar_crc32(0, m.data.data(), m.data.size());
    return m;
}

// A compressed member from a packed stream and the data it must decode to.
inline membert packed(const std::string& name, const bytes& stream, const bytes& expected, std::uint16_t flags = 0)
{
    membert m{name, stream, static_cast<std::uint32_t>(expected.size()), 0x33, 20, flags};
    m.crc = rar_crc32(0, expected.data(), expected.size());
    return m;
}

inline bytes begin(std::uint16_t archiveFlags = 0)
{
    bytes a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    const std::size_t start = a.size();
    put16(a, 0);
    a.push_back(0x73);
    put16(a, archiveFlags);
    put16(a, 13);
    put16(a, 0);
    put32(a, 0);
    fixHeaderCrc(a, start, 13);
    return a;
}

inline void addFile(bytes& a, const membert& m)
{
    const std::size_t start = a.size();
    const std::uint32_t headSize = 32 + static_cast<std::uint32_t>(m.name.size());
    put16(a, 0);
    a.push_back(0x74);
    put16(a, m.flags | rarLongBlock);
    put16(a, headSize);
    put32(a, static_cast<std::uint32_t>(m.data.size()));
    put32(a, m.unpackedSize);
    a.push_back(2);                // Windows
    put32(a, m.crc);
    put32(a, 0x5A8E6C21);          // a DOS date and time
    a.push_back(m.unpackVersion);
    a.push_back(m.method);
    put16(a, static_cast<std::uint32_t>(m.name.size()));
    put32(a, 0x20);
    a.insert(a.end(), m.name.begin(), m.name.end());
    fixHeaderCrc(a, start, headSize);
    a.insert(a.end(), m.data.begin(), m.data.end());
}

// A block of another type with headSize bytes of header and data bytes after it.
inline void addBlock(bytes& a, std::uint8_t type, std::uint32_t headSize, std::uint32_t dataSize = 0)
{
    const std::size_t start = a.size();
    put16(a, 0);
    a.push_back(type);
    put16(a, dataSize ? rarLongBlock : 0);
    put16(a, headSize);
    if (dataSize) put32(a, dataSize);
    while (a.size() < start + headSize + dataSize) a.push_back(0xEE);
    fixHeaderCrc(a, start, headSize);
}

inline bytes archive(const std::vector<membert>& members, std::uint16_t archiveFlags = 0)
{
    bytes a = begin(archiveFlags);
    for (const auto& m : members) addFile(a, m);
    return a;
}

// Most significant bit first, as the decoder reads.
struct bitWritert {
    bytes out;
    int used = 0;                  // bits used in the last byte

    void put(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
};

// Canonical codes from code lengths: shorter codes first, symbols in order within a length.
struct codeBookt {
    std::vector<std::uint32_t> code;
    std::vector<int> length;

    explicit codeBookt(const std::vector<int>& lengths) : code(lengths.size()), length(lengths)
    {
        std::uint32_t next = 0;
        for (int l = 1; l <= 15; ++l) {
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == l) code[s] = next++;
            next <<= 1;
        }
    }
    void put(bitWritert& w, int symbol) const { w.put(code[symbol], length[symbol]); }
};

// Writes a table set: the 2-bit header (audio flag, keep-old flag) [and 2 channel bits], 19 code-length code lengths,
// then every length as a literal code-length code (c < 16, delta against the old lengths given). Returns nothing; the
// caller builds its codeBookt from the same lengths.
inline void putTables(bitWritert& w, const std::vector<int>& lengths, bool audio = false, int channels = 1,
                      const std::vector<int>& old = {})
{
    w.put(audio ? 1 : 0, 1);
    w.put(old.empty() ? 0 : 1, 1);
    if (audio) w.put(channels - 1, 2);
    // code-length code: every symbol 0..15 with a 4-bit code (16 symbols of length 4), 16..18 unused
    std::vector<int> blLengths(19, 0);
    for (int i = 0; i < 16; ++i) blLengths[i] = 4;
    for (int l : blLengths) w.put(l, 4);
    const codeBookt bl(blLengths);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const int base = old.empty() ? 0 : old[i];
        bl.put(w, (lengths[i] - base + 16) & 15);
    }
}

}  // namespace rartest
