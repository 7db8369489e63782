// dzn_format.h -- the DZN movie file: every record's field offsets and size, the bitmap encodings, the command types.
//
// A DZN file is a relocatable memory image (core/reloc.h) with the magic "DZN!" whose data block is everything
// after the 8-byte header; the design record sits at data offset 0. All offsets below are in bytes from the start
// of their record; words are 32-bit little-endian, floats IEEE-754 single precision, and a pointer is a listed word
// holding a data offset. Fields marked "overwritten" hold whatever the writer stored; the player sets them.
// The loader, the checker, the toolchain's writer and dumper, the fuzzer and the tests all read this header.
#pragma once

#include <cstdint>

#include "core/reloc.h"

namespace dznformat {

inline constexpr reloc::layoutt layout = {.magic = "DZN!", .name = "DZN", .dataEndsAtTable = false,
                                          .alignedEntries = false};

// Record kinds, for keying records by (kind, data offset) while walking a file.
enum class recordt : std::uint32_t { bitmap, object, movie, command, placeObject, placeSprite, matrix, color };

namespace design {   // the root, at data offset 0
inline constexpr std::uint32_t bitmaps = 0;      // pointer to numBitmaps pointers to bitmap records
inline constexpr std::uint32_t numBitmaps = 4;   // signed
inline constexpr std::uint32_t objects = 8;      // pointer to numObjects pointers to object records
inline constexpr std::uint32_t numObjects = 12;
inline constexpr std::uint32_t movies = 16;      // pointer to numMovies pointers to movie records; [0] is the main timeline
inline constexpr std::uint32_t numMovies = 20;   // at least 1
inline constexpr std::uint32_t recordSize = 24;
// An array field is followed by its count: (bitmaps, numBitmaps), (objects, numObjects), (movies, numMovies).
inline constexpr std::uint32_t countAfterArray = 4;
}  // namespace design

enum class bitmapFormatt : std::uint32_t {
    jpeg = 2,            // JPEG data
    jpegAlpha = 3,       // a word L, L bytes of JPEG data, then a zlib stream of one alpha byte per pixel
    lossless = 4,        // lossless data, colour table entries of red, green, blue
    losslessAlpha = 5,   // lossless data, colour table entries of alpha, red, green, blue
};                       // any other value leaves the bitmap undecoded

namespace bitmap {
inline constexpr std::uint32_t id = 0;        // looked up by objects
inline constexpr std::uint32_t format = 4;    // a bitmapFormatt
inline constexpr std::uint32_t width = 8;     // overwritten by decoding
inline constexpr std::uint32_t height = 12;   // overwritten by decoding
inline constexpr std::uint32_t texture = 16;  // overwritten by the texture upload
inline constexpr std::uint32_t size = 20;     // signed: bytes of encoded data
inline constexpr std::uint32_t raw = 24;      // pointer to the encoded data
inline constexpr std::uint32_t recordSize = 28;
}  // namespace bitmap

namespace jpegAlpha {   // the data of a bitmapFormatt::jpegAlpha bitmap
inline constexpr std::uint32_t jpegLength = 0;   // L
inline constexpr std::uint32_t jpeg = 4;         // L bytes of JPEG data; the zlib alpha plane follows
inline constexpr std::uint32_t smallest = 8;     // a length word and the shortest JPEG the checker lets through
}  // namespace jpegAlpha
inline constexpr std::uint32_t smallestJpeg = 4;  // bytes of the shortest JPEG data the checker lets through

enum class pixelKindt : std::uint8_t {
    mapped = 3,   // a colour table, then one index byte per pixel, rows padded to 4 bytes
    rgb16 = 4,    // 5-6-5 big-endian pixels, rows padded to 2 pixels
    argb32 = 5,   // alpha, red, green, blue bytes
};

namespace lossless {   // the data of a lossless bitmap
inline constexpr std::uint32_t kind = 0;         // byte: a pixelKindt
inline constexpr std::uint32_t width = 1;        // 16 bits, unsigned
inline constexpr std::uint32_t height = 3;       // 16 bits, unsigned
inline constexpr std::uint32_t colorCount = 5;   // byte, only for pixelKindt::mapped: table entries minus 1
inline constexpr std::uint32_t headerSize = 5;   // the zlib stream starts here,
inline constexpr std::uint32_t mappedHeaderSize = 6;   // or here for pixelKindt::mapped
inline constexpr std::uint32_t smallestStream = 4;     // bytes of the shortest stream the checker lets through
inline constexpr int maxSide = 1024;             // the largest texture side the upload makes
}  // namespace lossless

namespace object {   // a shape
inline constexpr std::uint32_t id = 0;
inline constexpr std::uint32_t kind = 4;          // overwritten by the preparation
inline constexpr std::uint32_t xMin = 8;          // float, the bounding rectangle
inline constexpr std::uint32_t yMin = 12;
inline constexpr std::uint32_t xMax = 16;
inline constexpr std::uint32_t yMax = 20;
inline constexpr std::uint32_t points = 24;       // pointer to numPoints points
inline constexpr std::uint32_t numPoints = 28;    // signed
inline constexpr std::uint32_t bitmapId = 32;     // the filling bitmap's id
inline constexpr std::uint32_t fillMatrix = 36;   // a matrix record inside the object
inline constexpr std::uint32_t recordSize = 60;
inline constexpr std::uint32_t pointSize = 8;     // float x, float y
}  // namespace object

namespace movie {   // a timeline
inline constexpr std::uint32_t id = 0;
inline constexpr std::uint32_t frames = 4;         // pointer to numFrames frame records
inline constexpr std::uint32_t layers = 8;         // overwritten: the preparation gives the timeline its layer array
inline constexpr std::uint32_t numFrames = 12;     // signed, at least 1
inline constexpr std::uint32_t currentFrame = 16;  // overwritten: a float the player keeps
inline constexpr std::uint32_t recordSize = 20;
}  // namespace movie

namespace frame {
inline constexpr std::uint32_t first = 0;    // pointer to the first command, null for none
inline constexpr std::uint32_t unused = 4;
inline constexpr std::uint32_t recordSize = 8;
}  // namespace frame

enum class commandTypet : std::int32_t { remove = 0, placeShape = 1, placeSprite = 2 };

namespace command {
inline constexpr std::uint32_t type = 0;    // a commandTypet
inline constexpr std::uint32_t data = 4;    // remove: the depth; place: pointer to a placeObject or placeSprite record
inline constexpr std::uint32_t next = 8;    // pointer to the next command of the frame, null at the end
inline constexpr std::uint32_t recordSize = 12;
}  // namespace command

inline constexpr int depths = 100;   // depths run from 0 to 99

namespace placeObject {
inline constexpr std::uint32_t id = 0;
inline constexpr std::uint32_t depth = 4;    // signed
inline constexpr std::uint32_t extra = 8;
inline constexpr std::uint32_t unused = 12;
inline constexpr std::uint32_t object = 16;  // pointer to the object record placed
inline constexpr std::uint32_t matrix = 20;  // pointer to a matrix record, null for none
inline constexpr std::uint32_t color = 24;   // pointer to a colour transform record, null for none
inline constexpr std::uint32_t recordSize = 28;
}  // namespace placeObject

namespace placeSprite {
inline constexpr std::uint32_t unused = 0;
inline constexpr std::uint32_t id = 4;       // signed: the timeline placed, -1 to move the one at the depth
inline constexpr std::uint32_t depth = 8;    // signed
inline constexpr std::uint32_t extra = 12;
inline constexpr std::uint32_t name = 16;    // pointer to a zero-terminated instance name, null for none
inline constexpr std::uint32_t sMovie = 20;  // overwritten by the preparation
inline constexpr std::uint32_t matrix = 24;  // pointer to a matrix record, null for none
inline constexpr std::uint32_t color = 28;   // pointer to a colour transform record, null for none
inline constexpr std::uint32_t recordSize = 32;
}  // namespace placeSprite

namespace matrix {   // six floats: a, b, c, d, tx, ty
inline constexpr std::uint32_t a = 0, b = 4, c = 8, d = 12, tx = 16, ty = 20;
inline constexpr std::uint32_t recordSize = 24;
inline constexpr int floats = 6;
}  // namespace matrix

namespace color {   // multipliers are floats, additions signed words
inline constexpr std::uint32_t alphaMul = 0, alphaAdd = 4, redMul = 8, redAdd = 12, greenMul = 16, greenAdd = 20,
                               blueMul = 24, blueAdd = 28;
inline constexpr std::uint32_t recordSize = 32;
}  // namespace color

}  // namespace dznformat
