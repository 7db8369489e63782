// symbols_format.h -- the symbol table a program carries in its data for crash reports: every field, one place.
//
// One contiguous block; words are 32-bit little-endian (read with src/core/bytes.h):
//
//   offset  size  field
//   0       u32   build             build number of the program the table was made for
//   4       u32   classHeapOffset   byte offset of the class-name heap, counted from offset 20 (firstAddress)
//   8       u32   classHeapSize     bytes of the class-name heap
//   12      u32   functionHeapSize  bytes of the function-name heap
//   16      u32   segmentCount      entries of the segment list
//   20      u32   firstAddress      link-time address of the first routine
//   24      ...   address list      one length per routine, in address order: bytes from its start to the next
//                                   routine's start, as a variable-length number (below); it ends where the
//                                   class-name heap begins
//   ...     ...   class-name heap   class names, each ended by a zero byte, back to back; index 0 is the first
//   ...     ...   function heap     one entry per routine, same order, each ended by a zero byte (below)
//   ...     8*n   segment list      segmentCount pairs of u32 (link-time start, length in bytes): the code ranges
//                                   the table covers
//
// Routine i starts at firstAddress plus the lengths of routines 0 to i - 1. Addresses are the link-time addresses
// of a position-independent program: the reader adds the program's load bias.
//
// Variable-length number: groups of 7 bits, the most significant first, one group in bits 0-6 of each byte, bit 7
// set on every byte but the last.
//
// Function entry: a plain name (first byte 0x20 or above), or a class member: two bytes c1 (1 to 31) and c2 (1 to
// 128) giving the class index (c1 - 1) * 128 + (c2 - 1), then one byte 1 (the class's constructor), 2 (its
// destructor) or another value below 0x20 (a compiler-made special member, shown as "(special)"), or the member's
// name as text. Shown as: name; Class::Class; Class::~Class; Class::(special); Class::member.
#pragma once

#include <cstddef>
#include <cstdint>

namespace symbols {

inline constexpr std::size_t buildAt = 0;
inline constexpr std::size_t classHeapOffsetAt = 4;
inline constexpr std::size_t classHeapSizeAt = 8;
inline constexpr std::size_t functionHeapSizeAt = 12;
inline constexpr std::size_t segmentCountAt = 16;
inline constexpr std::size_t firstAddressAt = 20;   // classHeapOffset counts from here
inline constexpr std::size_t addressListAt = 24;
inline constexpr std::size_t headerSize = 24;
inline constexpr std::size_t segmentEntrySize = 8;  // u32 start, u32 length

// The byte after a class index in a member entry.
enum class memberKind : std::uint8_t {
    constructor = 1,
    destructor = 2,
    special = 3,   // any value from 3 to 0x1F reads as a special member; writers use 3
};
inline constexpr std::uint8_t firstTextByte = 0x20;   // an entry or member name starts at or above this

// Class indexes: c1 = index / 128 + 1 stays below 0x20, c2 = index % 128 + 1 is never zero.
inline constexpr int classIndexLimit = 31 * 128;

// A variable-length number takes at most 5 bytes for 32 bits.
inline constexpr int maxLengthBytes = 5;

}  // namespace symbols
