// jpeg_encoder.h -- baseline JPEG files from pixels in memory, for the tools that write pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace jpeg {

// Encodes width x height pixels of four bytes each (red, green, blue, then one that is ignored), top row first, at
// quality 1 to 100. Throws std::runtime_error with libjpeg's own message when it fails.
std::vector<std::uint8_t> encode(const std::uint8_t* pixels, int width, int height, int quality);

}  // namespace jpeg
