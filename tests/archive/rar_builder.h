// rar_builder.h -- hand-assembled RAR 2.0 archives for the archive tests: blocks, bit streams, canonical codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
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
    bytes comment = {};            // a comment block after the name (sets rarFileComment)
    std::uint8_t hostOS = 2;       // Windows
    std::uint32_t attributes = 0x20;
};

// A comment block as archive and file headers carry it: the fixed 13 bytes (CRC, type 0x75, flags, size, unpacked
// size, unpack version, method, CRC of the text) and the stored or packed text.
inline bytes commentBlock(const bytes& packed, const std::string& text, std::uint8_t method = rarMethodStored,
                          std::uint8_t version = 20)
{
    bytes b;
    put16(b, 0);
    b.push_back(0x75);
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(13 + packed.size()));
    put16(b, static_cast<std::uint32_t>(text.size()));
    b.push_back(version);
    b.push_back(method);
    put16(b, rar_crc32(0, text.data(), text.size()) & 0xFFFF);
    b.insert(b.end(), packed.begin(), packed.end());
    fixHeaderCrc(b, 0, b.size());
    return b;
}

inline bytes storedComment(const std::string& text) { return commentBlock(bytes(text.begin(), text.end()), text); }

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

// The marker and the archive header; a comment block goes inside the header (and sets rarArchiveComment), where
// the header CRC covers only the fixed 13 bytes.
inline bytes begin(std::uint16_t archiveFlags = 0, const bytes& comment = {})
{
    bytes a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    const std::size_t start = a.size();
    put16(a, 0);
    a.push_back(0x73);
    put16(a, archiveFlags | (comment.empty() ? 0 : rarArchiveComment));
    put16(a, static_cast<std::uint32_t>(13 + comment.size()));
    put16(a, 0);
    put32(a, 0);
    fixHeaderCrc(a, start, 13);
    a.insert(a.end(), comment.begin(), comment.end());
    return a;
}

inline void addFile(bytes& a, const membert& m)
{
    const std::size_t start = a.size();
    const std::uint32_t checked = 32 + static_cast<std::uint32_t>(m.name.size());   // a comment is not covered
    put16(a, 0);
    a.push_back(0x74);
    put16(a, m.flags | rarLongBlock | (m.comment.empty() ? 0 : rarFileComment));
    put16(a, checked + static_cast<std::uint32_t>(m.comment.size()));
    put32(a, static_cast<std::uint32_t>(m.data.size()));
    put32(a, m.unpackedSize);
    a.push_back(m.hostOS);
    put32(a, m.crc);
    put32(a, 0x5A8E6C21);          // a DOS date and time
    a.push_back(m.unpackVersion);
    a.push_back(m.method);
    put16(a, static_cast<std::uint32_t>(m.name.size()));
    put32(a, m.attributes);
    a.insert(a.end(), m.name.begin(), m.name.end());
    fixHeaderCrc(a, start, checked);
    a.insert(a.end(), m.comment.begin(), m.comment.end());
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

// An old-style sub-block as RAR 2.x writes it for a member's Unix owner (sub-type 0x0101): CRC, type 0x77, flags
// (rarLongBlock), header size 18, data size, sub-type, level, the sizes of the owner's and group's names; then the
// names as the block's data. Its header CRC covers the header and the names.
inline void addOwnerBlock(bytes& a, const std::string& owner, const std::string& group)
{
    const std::size_t start = a.size();
    put16(a, 0);
    a.push_back(0x77);
    put16(a, rarLongBlock);
    put16(a, 18);
    put32(a, static_cast<std::uint32_t>(owner.size() + group.size()));
    put16(a, 0x0101);
    a.push_back(0);
    put16(a, static_cast<std::uint32_t>(owner.size()));
    put16(a, static_cast<std::uint32_t>(group.size()));
    a.insert(a.end(), owner.begin(), owner.end());
    a.insert(a.end(), group.begin(), group.end());
    fixHeaderCrc(a, start, a.size() - start);
}

inline bytes archive(const std::vector<membert>& members, std::uint16_t archiveFlags = 0, const bytes& comment = {})
{
    bytes a = begin(archiveFlags, comment);
    for (const auto& m : members) addFile(a, m);
    return a;
}

// A linked executable: program image, scrambled archive, trailer.
inline bytes linked(const bytes& program, bytes archive)
{
    archive_scramble(archive.data(), archive.size());
    bytes image = program;
    image.insert(image.end(), archive.begin(), archive.end());
    std::uint8_t trailer[archiveTrailerSize];
    archive_makeTrailer(image.data(), image.size(), static_cast<std::uint32_t>(program.size()), trailer);
    image.insert(image.end(), trailer, trailer + archiveTrailerSize);
    return image;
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

// Code lengths for a table where every symbol has a code of the same length.
inline std::vector<int> flat(int count, int length) { return std::vector<int>(count, length); }

inline std::vector<int> concat(const std::vector<int>& a, const std::vector<int>& b, const std::vector<int>& c)
{
    std::vector<int> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    return all;
}

// Writes RAR 2.0 LZ streams symbol by symbol and keeps the bytes they must decode to, computed the plain way.
struct lzWritert {
    static constexpr std::uint32_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    static constexpr int lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                           2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    static constexpr std::uint32_t distBase[48] = {
        0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
        64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
        4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
        262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
    static constexpr int distBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                         15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    static constexpr std::uint32_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static constexpr int shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

    bitWritert w;
    codeBookt main{flat(298, 9)}, dist{flat(48, 6)}, rep{flat(28, 5)};
    std::vector<int> lengths;          // the last table set, the base of the next one's deltas
    bytes expected;
    std::uint32_t oldDist[4] = {};
    std::uint32_t oldDistPtr = 0, lastDist = 0, lastLength = 0;

    // A table set (main, distance, repeat lengths); keepOld codes it as deltas against the previous set.
    void tables(const std::vector<int>& mainLengths, const std::vector<int>& distLengths,
                const std::vector<int>& repLengths, bool keepOld = false)
    {
        std::vector<int> all = concat(mainLengths, distLengths, repLengths);
        putTables(w, all, false, 1, keepOld ? lengths : std::vector<int>{});
        lengths = all;
        main = codeBookt(mainLengths);
        dist = codeBookt(distLengths);
        rep = codeBookt(repLengths);
    }
    void tables() { tables(flat(298, 9), flat(48, 6), flat(28, 5)); }

    void literal(std::uint8_t b)
    {
        main.put(w, b);
        expected.push_back(b);
    }
    void literals(const std::string& text)
    {
        for (char c : text) literal(static_cast<std::uint8_t>(c));
    }
    void copy(std::uint32_t length, std::uint32_t distance, bool remember = true)
    {
        oldDist[oldDistPtr++ & 3] = distance;
        if (remember) {
            lastDist = distance;
            lastLength = length;
        }
        // Before the start of a stream the window reads as zeros.
        for (std::uint32_t i = 0; i < length; ++i)
            expected.push_back(distance <= expected.size() ? expected[expected.size() - distance] : 0);
    }
    static int slotOf(const std::uint32_t* base, int count, std::uint32_t value)
    {
        int slot = 0;
        while (slot + 1 < count && base[slot + 1] <= value) ++slot;
        return slot;
    }
    // A match with codes 270 and up.
    void match(std::uint32_t length, std::uint32_t distance)
    {
        const std::uint32_t value = length - 3 - (distance >= 0x2000) - (distance >= 0x40000);
        const int slot = slotOf(lengthBase, 28, value);
        main.put(w, 270 + slot);
        w.put(value - lengthBase[slot], lengthBits[slot]);
        const int d = slotOf(distBase, 48, distance - 1);
        dist.put(w, d);
        w.put(distance - 1 - distBase[d], distBits[d]);
        copy(length, distance);
    }
    void repeatLast()   // code 256
    {
        main.put(w, 256);
        copy(lastLength, lastDist, false);
    }
    // Codes 257..260: the k-th most recent distance (k = 1..4) with a new length.
    void repeatOld(int k, std::uint32_t length)
    {
        const std::uint32_t distance = oldDist[(oldDistPtr - k) & 3];
        const std::uint32_t value = length - 2 - (distance >= 0x101) - (distance >= 0x2000) - (distance >= 0x40000);
        main.put(w, 256 + k);
        const int slot = slotOf(lengthBase, 28, value);
        rep.put(w, slot);
        w.put(value - lengthBase[slot], lengthBits[slot]);
        copy(length, distance);
    }
    // Codes 261..268: length 2 at distance 1..256.
    void shortMatch(std::uint32_t distance)
    {
        const int slot = slotOf(shortBase, 8, distance - 1);
        main.put(w, 261 + slot);
        w.put(distance - 1 - shortBase[slot], shortBits[slot]);
        copy(2, distance);
    }
    void switchTables() { main.put(w, 269); }   // then tables(...)
};

}  // namespace rartest
