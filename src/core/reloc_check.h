// reloc_check.h -- the pointer bookkeeping every relocatable-image checker shares.
//
// A format's checker walks its records from the root and asks, field by field, whether a word is a pointer the
// engine reads (pointer, array), one the engine overwrites (overwritten) or a plain number. Each listed word a
// field claims is marked; unclaimed() then finds a table entry that names no pointer field at all. The first
// problem is kept in the caller's buffer, and every later one is ignored, so a walk can go on returning false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/reloc.h"

namespace reloc {

struct checkert {
    viewt image;                                  // the data block and its sorted relocation entries
    std::vector<bool> used;                       // per sorted entry: a pointer field claimed it
    std::unordered_set<std::uint64_t> visited;    // (record kind, data offset) of records already checked
    char* problem;
    std::size_t problemSize;
    bool failed;
};

// Opens the image (reloc::open) and prepares the bookkeeping; false with the problem when the table is bad.
[[nodiscard]] bool startCheck(checkert& c, std::span<const std::uint8_t> file, const layoutt& layout, char* problem,
                              std::size_t problemSize);

// Keeps the first problem; always false.
[[gnu::format(printf, 2, 3)]] bool fail(checkert& c, const char* format, ...);

// Marks the word at field as a pointer field; true when the table lists it.
bool listed(checkert& c, std::uint32_t field);

// A pointer field the engine reads: 0 and not listed is null (target -1); listed, it must leave room for length
// bytes (target = its data offset).
bool pointer(checkert& c, std::uint32_t field, std::uint64_t length, const char* what, std::int64_t& target);

// A pointer field the engine overwrites: a listing of it is accounted for, its value is never read.
void overwritten(checkert& c, std::uint32_t field);

// An array of count elements (count read from countField) of elementSize bytes; null only when empty.
bool array(checkert& c, std::uint32_t field, std::int32_t count, std::uint32_t countField, std::uint32_t elementSize,
           const char* what, std::int64_t& target);

// True the first time a record of this kind at this offset is met.
bool firstVisit(checkert& c, std::uint32_t kind, std::uint32_t offset);

// Fails on the first table entry no pointer field claimed.
bool unclaimed(checkert& c);

}  // namespace reloc
