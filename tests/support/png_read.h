// png_read.h -- a PNG picture the program under test wrote, read back as red, green, blue bytes, top row first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <png.h>

namespace testing_support {

// Empty when the file cannot be read as a PNG picture; width and height, when given, receive its size.
inline std::vector<std::uint8_t> readPng(const std::filesystem::path& path, int* width = nullptr, int* height = nullptr)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    if (width) *width = static_cast<int>(image.width);
    if (height) *height = static_cast<int>(image.height);
    return pixels;
}

}  // namespace testing_support
