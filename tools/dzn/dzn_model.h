// dzn_model.h -- a DZN movie as the toolchain sees it: records in a tree, written in one fixed layout.
//
// The writer lays a design out as: the design record, its three pointer arrays, each bitmap with its data, each
// object with its points, each movie with its frame array and, frame by frame, each command with its placement,
// matrix, colour transform and name; then the relocation table, its entries in ascending order. Padding is zero
// and every record starts on a 4-byte boundary. The reader accepts any file the player accepts; a file in another
// layout reads fine but writes back in this one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dzn {

// A problem with an input, reported as "quaver dzn: <file>: <what()>".
struct errort : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using matrixt = std::array<float, 6>;   // a, b, c, d, tx, ty

struct colorTransformt {
    float alphaMul = 1;
    std::int32_t alphaAdd = 0;
    float redMul = 1;
    std::int32_t redAdd = 0;
    float greenMul = 1;
    std::int32_t greenAdd = 0;
    float blueMul = 1;
    std::int32_t blueAdd = 0;
    bool operator==(const colorTransformt&) const = default;
};

struct bitmapt {
    std::uint32_t id = 0;
    std::uint32_t format = 0;   // 2 JPEG, 3 JPEG with alpha, 4 lossless, 5 lossless with alpha
    std::uint32_t width = 0, height = 0, texture = 0;   // filled by the player; a writer stores 0
    std::vector<std::uint8_t> data;                    // the encoded data; empty stores a null pointer
};

struct objectt {
    std::uint32_t id = 0;
    std::uint32_t kind = 0;
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::vector<std::array<float, 2>> points;
    std::uint32_t bitmap = 0;   // the filling bitmap's id
    matrixt fillMatrix{};
};

struct placeObjectt {
    std::uint32_t id = 0;
    std::int32_t depth = 0;
    std::uint32_t extra = 0, unused = 0;
    std::int32_t object = -1;   // index in the objects array the stored pointer names, or -1 for null
    std::optional<matrixt> matrix;
    std::optional<colorTransformt> color;
};

struct placeSpritet {
    std::uint32_t unused = 0;
    std::int32_t id = 0;
    std::int32_t depth = 0;
    std::uint32_t extra = 0;
    std::optional<std::string> name;
    std::uint32_t sMovie = 0;   // stored as it is, never relocated
    std::optional<matrixt> matrix;
    std::optional<colorTransformt> color;
};

struct commandt {
    std::int32_t type = 0;     // 0 remove, 1 place a shape, 2 place a sprite
    std::int32_t depth = 0;    // type 0
    placeObjectt shape;        // type 1
    placeSpritet sprite;       // type 2
};

struct framet {
    std::vector<commandt> commands;
    std::uint32_t unused = 0;
};

struct moviet {
    std::uint32_t id = 0;
    std::vector<framet> frames;
    std::uint32_t layers = 0;          // stored as it is
    std::uint32_t currentFrame = 0;    // the stored word (a float the player overwrites)
};

struct designt {
    std::vector<bitmapt> bitmaps;
    std::vector<objectt> objects;
    std::vector<moviet> movies;
    std::uint32_t reserved = 0;        // the relocation table's reserved word
};

std::vector<std::uint8_t> write(const designt& design);

// Reads a file the player accepts; throws errort with the player's own description of the first problem.
designt read(const std::vector<std::uint8_t>& file);

}  // namespace dzn
