// jpeg_encoder.cpp -- libjpeg's compressor writing to memory, with an error exit that never unwinds through libjpeg.
#include "jpeg/jpeg_encoder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "jpeg/jpeg_error.h"

namespace jpeg {

std::vector<std::uint8_t> encode(const std::uint8_t* pixels, int width, int height, int quality)
{
    // libjpeg's errors jump back to the setjmp below: every object with a destructor is made before it.
    jpeg_compress_struct info{};
    errorExitt error{};
    info.err = errorExit(&error);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error(std::string("libjpeg cannot encode the picture: ") + error.message);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x) row[3 * x] = in[4 * x], row[3 * x + 1] = in[4 * x + 1], row[3 * x + 2] = in[4 * x + 2];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace jpeg
