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
// format's checker then asks whether a field is a listed pointer and where it points (reloc::target). Every reader
// of records (the loaders' native records, the tools' models) goes through the reading section below, and the
// writer side (reloc::writert) lays out records and pointers for the tools and appends the sorted table.
// Field offsets inside records belong to each format's own header (movie/dzn_format.h, scene/k3d_format.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <tuple>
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

// --- Reading records ---
//
// Records are read from an image that its format's complete check accepted, so every field and every pointer target
// a reader asks for lies inside the data block (a field that does not reads as 0; nothing is read past the block).

// A format's complete check (flick::checkDZN, k3dfile::check): false with a one-line description of the first
// problem in problem.
using checkt = bool (*)(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize);

// Runs check over the file, then opens it; false with the first problem.
[[nodiscard]] bool openChecked(std::span<const std::uint8_t> file, const layoutt& layout, checkt check, viewt* out,
                               char* problem, std::size_t problemSize);

[[nodiscard]] std::uint32_t word(const viewt& image, std::uint32_t at);
[[nodiscard]] std::int32_t sword(const viewt& image, std::uint32_t at);
[[nodiscard]] float real(const viewt& image, std::uint32_t at);

template <std::size_t N>
[[nodiscard]] std::array<std::uint32_t, N> words(const viewt& image, std::uint32_t at)
{
    std::array<std::uint32_t, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = word(image, at + wordSize * static_cast<std::uint32_t>(i));
    return out;
}

template <std::size_t N>
[[nodiscard]] std::array<float, N> reals(const viewt& image, std::uint32_t at)
{
    std::array<float, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = real(image, at + wordSize * static_cast<std::uint32_t>(i));
    return out;
}

// The same into a native record's array field.
template <std::size_t N>
void words(const viewt& image, std::uint32_t at, std::uint32_t (&out)[N])
{
    for (std::size_t i = 0; i < N; ++i) out[i] = word(image, at + wordSize * static_cast<std::uint32_t>(i));
}

template <std::size_t N>
void reals(const viewt& image, std::uint32_t at, float (&out)[N])
{
    for (std::size_t i = 0; i < N; ++i) out[i] = real(image, at + wordSize * static_cast<std::uint32_t>(i));
}

// The zero-terminated text a pointer field names, or null.
[[nodiscard]] const char* text(const viewt& image, std::uint32_t field);

// A field the engine overwrites: the word as stored when it holds a number, 0 when the table lists it as a pointer.
[[nodiscard]] std::uint32_t plain(const viewt& image, std::uint32_t field);

// The count words at the data offset a pointer field holds: the records an array of pointers points at, or the
// offsets a table lists without relocations. Empty when the field is null or count is not positive.
[[nodiscard]] std::vector<std::uint32_t> list(const viewt& image, std::uint32_t field, std::int32_t count);

// What a reader made of each record it met, keyed by (record kind, data offset, size), so that a record several
// pointers reach is made once and the sharing in the file survives in what is made of it. size tells apart
// readings of different lengths at one offset (a track's keys read for another key kind); 0 where there is one.
template <class Made>
using madet = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Made>;

// What was made of the record before, or null.
template <class Made, class Kind>
[[nodiscard]] const Made* madeBefore(const madet<Made>& made, Kind kind, std::uint32_t at, std::uint32_t size = 0)
{
    const auto it = made.find({static_cast<std::uint32_t>(kind), at, size});
    return it == made.end() ? nullptr : &it->second;
}

// What was made of the record, or the first time make()'s result.
template <class Made, class Kind, class Make>
Made once(madet<Made>& made, Kind kind, std::uint32_t at, std::uint32_t size, Make&& make)
{
    if (const Made* before = madeBefore(made, kind, at, size)) return *before;
    return made.emplace(std::make_tuple(static_cast<std::uint32_t>(kind), at, size), make()).first->second;
}

// The same in two steps: create()'s result is kept before fill(result) reads the record, so that a record that
// reaches itself again meets what is being made instead of making it twice.
template <class Made, class Kind, class Create, class Fill>
Made once(madet<Made>& made, Kind kind, std::uint32_t at, std::uint32_t size, Create&& create, Fill&& fill)
{
    if (const Made* before = madeBefore(made, kind, at, size)) return *before;
    const Made value = create();
    made.emplace(std::make_tuple(static_cast<std::uint32_t>(kind), at, size), value);
    fill(value);
    return value;
}

// --- Building native records (the loaders) ---

// A loader builds native records with real pointers from a checked image held in an arena, each record once.
struct loadert {
    viewt image;                            // the checked data block and its relocation entries
    std::span<std::uint8_t> block;          // the same bytes, writable: texts and data the records point into
    void* (*malloc)(std::uint32_t size);    // the arena the native records live in
    madet<void*> made;                      // the native record made of each file record
};

// Runs check over the file held in the arena and opens it for building; false with the first problem.
[[nodiscard]] bool openForLoading(loadert& l, std::span<std::uint8_t> file, const layoutt& layout, checkt check,
                                  void* (*malloc)(std::uint32_t size), char* problem, std::size_t problemSize);

// Where in the block a pointer field points, or null.
[[nodiscard]] std::uint8_t* into(const loadert& l, std::uint32_t field);

// count zeroed elements from the arena, or null when count is 0.
template <class T>
[[nodiscard]] T* allocate(loadert& l, std::uint64_t count = 1)
{
    const std::uint64_t size = count * sizeof(T);
    if (!size) return nullptr;
    void* block = l.malloc(static_cast<std::uint32_t>(size));
    std::memset(block, 0, size);
    return static_cast<T*>(block);
}

// The native record made of the file record of this kind at data offset at: the first time allocated and filled
// by fill(T*).
template <class T, class Kind, class Fill>
T* record(loadert& l, Kind kind, std::uint32_t at, std::uint32_t size, Fill&& fill)
{
    return static_cast<T*>(once(l.made, kind, at, size, [&]() -> void* { return allocate<T>(l); },
                                [&](void* made) { fill(static_cast<T*>(made)); }));
}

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
