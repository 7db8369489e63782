// reloc.h -- the relocatable memory image that DZN movies and K3D scenes are stored as.
//
// File layout (all words little-endian, 32 bits):
//     0       4 bytes   magic ("DZN!", "K3D!")
//     4       word      R, signed: the relocation table's offset from the start of the data block
//     8       ...       the data block; the format's root record is at data offset 0
//     8 + R   word      N, signed: the relocation count
//     8 + R + 4  word   reserved, never applied
//     8 + R + 8  4 x (N - 1) words: each the data offset of a word that holds a data offset (a pointer)
// N of 0 or 1 lists nothing. A pointer word that is not listed stays as stored; 0 not listed is a null pointer.
//
// The engine never casts records onto the bytes: reloc::open checks the header and the table once, and a
// format's checker and builder then ask whether a field is a listed pointer and where it points (reloc::target).
// The writer side (reloc::writert) lays out records and pointers for the tools and appends the sorted table.
// Field offsets inside records belong to each format's own header (movie/dzn_format.h, scene/k3d_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bytes.h"

namespace reloc {

// --- The layout ---

inline constexpr std::uint32_t magicOffset = 0;         // file offset of the 4-byte magic
inline constexpr std::uint32_t tableOffsetField = 4;    // file offset of R
inline constexpr std::uint32_t headerSize = 8;          // the data block starts here
inline constexpr std::uint32_t countField = 0;          // table offsets: N,
inline constexpr std::uint32_t reservedField = 4;       //   the reserved word,
inline constexpr std::uint32_t entriesField = 8;        //   then the entries
inline constexpr std::uint32_t wordSize = 4;

// What a format asks of its image beyond the common layout.
struct layoutt {
    const char* magic;        // 4 characters
    const char* name;         // "DZN": for messages ("too few for a DZN file")
    bool dataEndsAtTable;     // the data block is the R bytes before the table (K3D); else all bytes after the header
    bool alignedEntries;      // every relocation entry names a 4-byte aligned word
};

// A checked image: the data block and the sorted list of its pointer words.
struct viewt {
    bytes::view data;                    // the data block
    std::uint32_t table;                 // R: the table's data offset
    std::uint32_t reserved;              // the table's reserved word
    std::vector<std::uint32_t> entries;  // data offsets of the listed words, ascending, each once
};

// --- Reading ---

// Checks the magic, R, N and every entry: inside the data block with room for its word, aligned where the layout
// asks, listed once, and the word it names holding an offset inside the data block. False with a one-line
// description of the first problem (formatted into problem) when any fails.
[[nodiscard]] bool open(std::span<const std::uint8_t> file, const layoutt& layout, viewt* out, char* problem,
                        std::size_t problemSize);

// Where the sorted entry for field sits in image.entries, or -1 when field is not listed.
[[nodiscard]] std::ptrdiff_t entryOf(const viewt& image, std::uint32_t field);

// The data offset a pointer field holds when it is listed, or -1 when it is not (a null pointer, or a number).
[[nodiscard]] std::int64_t target(const viewt& image, std::uint32_t field);

// --- Writing ---

// Lays out a data block record by record: every record starts on a 4-byte boundary, padding is zero, and each
// pointer stored through pointer() is listed.
struct writert {
    std::vector<std::uint8_t> data;        // the data block so far
    std::vector<std::uint32_t> pointers;   // data offsets of the pointer words, in the order stored
};

// Room for bytes zero bytes at the next 4-byte boundary; returns their data offset.
std::uint32_t reserve(writert& w, std::size_t bytes);
// Copies bytes into fresh room; returns their data offset.
std::uint32_t append(writert& w, std::span<const std::uint8_t> bytes);
void put(writert& w, std::uint32_t at, std::uint32_t value);
void putFloat(writert& w, std::uint32_t at, float value);
// Stores the data offset target at field and lists field.
void pointer(writert& w, std::uint32_t field, std::uint32_t target);

// The whole file: the header, the data block padded to a word, and the table with its entries in ascending order.
std::vector<std::uint8_t> finish(const writert& w, const layoutt& layout, std::uint32_t reserved);

}  // namespace reloc
