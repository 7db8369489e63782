// archive.h -- the container of the media archive: its scrambling and the trailer that finds it in the executable.
//
// A linked player is laid out as
//
//     [ program image | scrambled archive | trailer: two 32-bit little-endian words ]
//
// The player finds, checks and unscrambles its archive with these functions at start-up, and `quaver link` and
// `quaver unpack` use the same ones, so the tools and the player can never disagree about the layout.
//
// Trailer. Let H be the CRC-32 of everything before the trailer (program image and scrambled archive) and S the
// archive's start offset (the program image's size). Then
//
//     word 0 = S ^ H ^ 0x51564152                         (the start offset, hidden by the image's hash)
//     word 1 = mix(S ^ rotl(H, 16) ^ 0x7A41C3E5)          (check word; mix is the 32-bit avalanche below)
//
// with mix(x): x ^= x >> 16; x *= 0x85EBCA6B; x ^= x >> 13; x *= 0xC2B2AE35; x ^= x >> 16.
// The start offset cannot be read without hashing the whole image first, and a changed byte anywhere before the
// trailer changes H (CRC-32 catches every change confined to 32 consecutive bits), which moves the derived offset and
// breaks the check word: an altered executable no longer finds its archive.
//
// Scrambling. The archive's first 7 bytes (the RAR marker block) stay as they are; the byte at offset i >= 7 is
// XORed with byte (i mod 4) of a 32-bit key word, counting from the least significant byte. The first key word is
// drawn before offset 7, a new one right after every byte whose offset is a multiple of 4 (offsets 7-8 use the first
// word, 9-12 the second, ...). Key words come from this generator, seeded with the archive's first 32-bit
// little-endian word (which scrambling leaves alone, so the operation is its own inverse):
//
//     state += 0x9E3779B9; key = mix(state)               (mix as above; state starts at the seed)
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t archiveTrailerSize = 8;

// Scrambles or unscrambles (the same operation) an archive image of size bytes in place.
void archive_scramble(std::uint8_t* archive, std::size_t size);

// The 8-byte trailer for image, which holds the program image (archiveStart bytes) followed by the scrambled archive;
// the linked executable is image followed by trailer.
void archive_makeTrailer(const std::uint8_t* image, std::size_t imageSize, std::uint32_t archiveStart,
                         std::uint8_t trailer[archiveTrailerSize]);

// Finds the archive in a whole linked executable (image and trailer) of size bytes. Returns 1 and sets *archiveStart
// and *archiveSize (the scrambled archive lies at executable + *archiveStart) when the trailer matches the image;
// returns 0 and leaves both untouched for an executable without a trailer, with a changed image or trailer, or with
// an offset outside the file.
int archive_locate(const std::uint8_t* executable, std::size_t size, std::uint32_t* archiveStart,
                   std::uint32_t* archiveSize);
