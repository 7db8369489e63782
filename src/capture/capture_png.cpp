// capture_png.cpp -- a frame as a PNG picture.
#include "capture/capture_local.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace capture {

bool writePng(const char* path, int width, int height, const std::uint8_t* bgra)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = bgra + static_cast<std::size_t>(height - 1 - y) * width * 4;
        std::uint8_t* d = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&image, path, 0, rgb.data(), width * 3, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

}  // namespace capture
