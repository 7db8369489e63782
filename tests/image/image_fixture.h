// image_fixture.h -- the image tests' surroundings: the engine, an archive holding the test's files, a log table that
// keeps its lines, and JPEG pictures made with libjpeg's compressor.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "archive/file.h"
#include "archive/file_local.h"
#include "archive/rar_builder.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "support/engine.h"

namespace image_test {

// Members by name (without the archive's "data\\" folder). publish() packs them into a linked executable's archive
// of stored members and opens it with the file module, so loads go through the real file interface.
inline std::map<std::string, std::vector<std::uint8_t>> files;
inline std::vector<std::string> logLines;

inline void publish()
{
    std::vector<rartest::membert> members;
    for (const auto& [name, data] : files) {
        rartest::membert m{"data\\" + name, data, static_cast<std::uint32_t>(data.size())};
        m.crc = rar_crc32(0, data.data(), data.size());
        members.push_back(m);
    }
    const rartest::bytes exe = rartest::linked(rartest::bytes(64, 0x90), rartest::archive(members));
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, exe.size());
    std::memcpy(block.ptr, exe.data(), exe.size());
    file::openImage(block, exe.size());
    interfaces.file = file_getInterface();
}

inline void keepLine(const char* text) { logLines.emplace_back(text); }
inline void noName(const char*) {}
inline void nothing() {}
inline logt logTable = {.initSystem = noName, .freeSystem = nothing, .addLine = keepLine};

class Images : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine({.log = &logTable});
        files.clear();
        logLines.clear();
        lib = interfaces.image;
    }
    void TearDown() override { testing_support::stopEngine(); }

    // The record as the scene engine makes it: zeroed memory from the static heap.
    imaget* newImage() { return static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget))); }

    // Bytes between raw and the temporary heap's next allocation: the size of the pixel buffer (rounded to 16).
    static std::ptrdiff_t bufferBytes(const imaget* image)
    {
        return static_cast<std::uint8_t*>(interfaces.tmem->malloc(16)) - static_cast<std::uint8_t*>(image->raw.ptr);
    }

    imageLibt* lib = nullptr;
};

// A JPEG of width x height, components 3 (RGB) or 1 (grey), from pixel(x, y, c) with y = 0 the top row.
template <class Pixel>
std::vector<std::uint8_t> makeJpeg(int width, int height, int components, Pixel pixel, int quality = 100)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width * components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x * components + c)] = static_cast<JSAMPLE>(pixel(x, static_cast<int>(cinfo.next_scanline), c));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

inline std::vector<std::uint8_t> flatJpeg(int width, int height, int components = 3)
{
    return makeJpeg(width, height, components, [](int, int, int c) { return 40 + 60 * c; });
}

// A TGA of the usual kind: 18-byte header, bottom row first, blue-green-red(-alpha) pixels.
inline std::vector<std::uint8_t> makeTga(int width, int height, int bits, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = static_cast<std::uint8_t>(width), file[13] = static_cast<std::uint8_t>(width >> 8);
    file[14] = static_cast<std::uint8_t>(height), file[15] = static_cast<std::uint8_t>(height >> 8);
    file[16] = static_cast<std::uint8_t>(bits);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

inline std::uint32_t pixelWord(const imaget* image, int i) { return static_cast<const std::uint32_t*>(image->raw.ptr)[i]; }

}  // namespace image_test
