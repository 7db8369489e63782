// tga.cpp -- uncompressed TGA pictures from the archive: 24 or 32 bits per pixel, rows in file order.
//
// Only the size and the pixel depth are read from the header; the pixels are taken to start right after the 18-byte
// header (no image-ID field, no colour map). A file too short for the pixels its header promises is refused.
#include "image/image.h"

#include <span>

#include "archive/file.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "image/image_local.h"
#include "memory/memsys.h"
#include "platform/sys.h"

namespace {

constexpr std::size_t headerSize = 18;

std::int32_t readInt16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

namespace image {

// The problems read as the rest of a sentence that begins with the file's name.
bool checkTGA(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    const int size = static_cast<int>(file.size());
    if (file.size() < headerSize) {
        sys_format(problem, problemSize, "holds %d bytes, too few for a TGA header", size);
        return false;
    }
    const std::int32_t width = readInt16(file, 12), height = readInt16(file, 14);
    const std::size_t bytesPerPixel = file[16] == 24 ? 3 : 4;
    if (width < 1 || width > maxImageSize || height < 1 || height > maxImageSize) {
        sys_format(problem, problemSize, "is %dx%d pixels; a picture has 1 to 1024 in each dimension", width, height);
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (file.size() < headerSize + count * bytesPerPixel) {
        sys_format(problem, problemSize, "holds %d bytes, too few for %dx%d pixels of %d bits", size, width, height,
                   static_cast<int>(bytesPerPixel * 8));
        return false;
    }
    return true;
}

}  // namespace image

// The record is left as it was when the file is missing or refused.
void image_loadTGA(const char* tgafile, imaget* out)
{
    std::int32_t size;
    // clang-format off
    if (!(size = CHECK(nonZero, error_fail, interfaces.file->loadFileToTemp(tgafile)))) return;
    // clang-format on
    const std::span<const std::uint8_t> file(interfaces.mem->temparea.ptr, static_cast<std::size_t>(size));
    char problem[200];
    if (!image::checkTGA(file, problem, sizeof problem)) {
        error_fail("TGA error: %s %s\n", tgafile, problem);
        return;
    }
    const std::int32_t width = readInt16(file, 12), height = readInt16(file, 14);
    const std::size_t bytesPerPixel = file[16] == 24 ? 3 : 4;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // The buffer holds the power-of-two size and one row more: the resampler reads the row below the picture.
    const std::int32_t w = image::size2n(width), h = image::size2n(height) + 1;
    // clang-format off
    if (!CHECK(nonZero, error_fail, (int)(out->raw = interfaces.tmem->malloc(w*h*4)))) return;
    // clang-format on
    out->width = width;
    out->height = height;

    auto* pixels = static_cast<std::uint32_t*>(out->raw.ptr);
    const std::span<const std::uint8_t> data = file.subspan(headerSize, count * bytesPerPixel);
    for (std::size_t i = 0, at = 0; i < count; ++i, at += bytesPerPixel) {
        std::uint32_t word = data[at] | data[at + 1] << 8 | static_cast<std::uint32_t>(data[at + 2]) << 16;
        if (bytesPerPixel == 4) word |= static_cast<std::uint32_t>(data[at + 3]) << 24;
        pixels[i] = word;
    }

    imageLibt* self = image_getInterface();
    if (bytesPerPixel == 3) self->addAlpha(out, -1);
    self->swapColors(out);   // the file's blue, green, red become red, green, blue
    out->format = 0;
}
