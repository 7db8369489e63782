// capture_png.cpp -- a frame as a PNG picture.
#include "capture/capture_local.h"

#include <cstdio>
#include <vector>

#include "image/image_png.h"

namespace capture {

// Flips a bottom-up BGRA picture into top-down RGB and encodes it in memory before opening the
// file, so a failed encode leaves path untouched.
bool writePng(const char* path, int width, int height, const std::uint8_t* bgra)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // With height 4, output row 0 reads source row 3; the fourth byte of each pixel is
        // dropped.
        const std::uint8_t* s = bgra + static_cast<std::size_t>(height - 1 - y) * width * 4;
        std::uint8_t* d = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
    const std::vector<std::uint8_t> png = image::encodePng(width, height, rgb, image::pngChannelst::rgb);
    if (png.empty()) return false;
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // fclose writes out buffered bytes, so its result counts too; a partial file is removed.
    if (std::fclose(out) == 0 && written) return true;
    std::remove(path);
    return false;
}

}  // namespace capture
