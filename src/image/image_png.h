// image_png.h -- pictures encoded as PNG: the one PNG writer of the player (frame captures) and the toolchain.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace image {

enum class pngChannelst { rgb = 3, rgba = 4 };   // bytes a pixel: red, green, blue (and alpha)

// The PNG file of width x height pixels, rows top first and unpadded; empty when libpng cannot encode them.
std::vector<std::uint8_t> encodePng(int width, int height, std::span<const std::uint8_t> pixels, pngChannelst channels);

}  // namespace image
