// image_png.cpp -- pictures encoded as PNG through libpng's simplified interface.
#include "image/image_png.h"

#include <png.h>

namespace image {

std::vector<std::uint8_t> encodePng(int width, int height, std::span<const std::uint8_t> pixels, pngChannelst channels)
{
    // The enum's value is the bytes per pixel, so a 2 x 2 rgba picture needs 2 * 2 * 4 = 16 bytes;
    // widening before the multiplication avoids int overflow.
    if (width < 1 || height < 1 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels))
        return {};
    png_image picture{};
    picture.version = PNG_IMAGE_VERSION;
    picture.width = static_cast<png_uint_32>(width);
    picture.height = static_cast<png_uint_32>(height);
    picture.format = channels == pngChannelst::rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    // The row stride of 0 tells libpng that rows are packed without padding, the layout the length
    // check counted.
    if (!png_image_write_to_memory(&picture, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&picture, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    // The writing call sets size to the bytes it really wrote, so the vector ends where the PNG
    // does.
    out.resize(size);
    return out;
}

}  // namespace image
