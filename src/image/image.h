// image.h -- pictures as 32-bit pixels: TGA and JPEG loading, pixel operations, power-of-two adjustment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/sys_handle.h"

// Bits of imaget.format.
inline constexpr std::uint32_t imageEncodingMask = 0xFF;   // encoding of the data still in raw; 0 = decoded pixels
inline constexpr std::uint32_t imageLoaded = 0x100;        // a load or parse call has run on the record
inline constexpr std::uint32_t imageBGRA = 0x2000;         // pixels are blue, green, red, alpha (video frames)

// One picture. Decoded pixels are 4 bytes each (red, green, blue, alpha; blue, green, red, alpha with imageBGRA),
// rows one after another without padding; the loaders deliver the bottom row first.
struct imaget {
    std::uint32_t id;        // identifier of a movie bitmap; other users leave it alone
    std::uint32_t format;    // encoding in bits 0-7, imageLoaded, imageBGRA
    std::int32_t width;      // pixels
    std::int32_t height;
    std::uint32_t texture;   // renderer texture handle, written by the texture upload
    std::int32_t size;       // bytes of encoded data in raw, before decoding
    handlet<void> raw;       // pixels, or the encoded data before decoding
};

// The table behind interfaces.image. File names are archive member names. The loaders allocate pixel buffers from
// the temporary heap, large enough for the power-of-two size the texture upload resamples to, plus one row.
struct imageLibt {
    void (*loadImage)(const char* name, imaget* image);     // by the letter after the name's first dot: J or T
    void (*parseJPEG)(imaget* image);                       // JPEG data at raw (size bytes); keeps the top row first
    void (*loadJPEG)(const char* name, imaget* image);
    void (*loadTGA)(const char* name, imaget* image);
    void (*addAlpha)(imaget* image, std::int32_t alpha);    // every alpha byte becomes the low 8 bits of alpha
    void (*image2Alpha)(imaget* target, imaget* source);    // source raw: one alpha byte per target pixel
    void (*swapColors)(imaget* image);                      // exchange bytes 0 and 2 of every pixel
    void (*invertColors)(imaget* image);                    // invert bytes 0-2 of every pixel
    // Bilinear resampling in place; 0 keeps that dimension. raw must hold the new size, and one row more than the
    // old size is read from it.
    void (*resample)(imaget* image, std::int32_t newWidth, std::int32_t newHeight);
    void (*adjustTo2n)(imaget* image);                      // resample to powers of two, at most 1024
};

imageLibt* image_getInterface();

namespace image {

// Whole picture files checked the way their loaders read them, before a changed one replaces what plays (--watch):
// false with a one-line description of the problem. A JPEG is decoded to its last row with its own decoder; a
// truncated one, or one the loader would refuse, fails.
bool checkJPEG(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize);
// The header's size and depth, and that the file holds every pixel it promises.
bool checkTGA(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize);

// The bytes of a buffer for a width x height picture (1 to 1024 each way) that the texture upload can resample to
// powers of two in place: the power-of-two size and the row below it that the filter reads.
std::size_t bufferBytes(std::int32_t width, std::int32_t height);

}  // namespace image
