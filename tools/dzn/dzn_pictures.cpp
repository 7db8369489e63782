// dzn_pictures.cpp -- reading PNG, JPEG and TGA pictures, and encoding them as movie bitmaps.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "dzn/dzn.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_error.h"
#include "movie/dzn_format.h"

namespace dzn {

namespace {

using dznformat::bitmapFormatt;
using dznformat::pixelKindt;

constexpr std::uint32_t formatWord(bitmapFormatt format) { return static_cast<std::uint32_t>(format); }

// An unopenable path throws, while an empty file gives an empty vector, which loadPicture then
// passes to readTga to be rejected as too short.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw errort(path.string() + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), {}};
}

picturet readPng(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw errort(name + ": not a readable PNG file (" + image.message + ")");
    // Setting the format after the header is read makes libpng convert grey, palette and 16-bit
    // PNGs to 8-bit RGBA. It must come before PNG_IMAGE_SIZE, which computes the buffer size from
    // it.
    image.format = PNG_FORMAT_RGBA;
    picturet p{.width = static_cast<int>(image.width), .height = static_cast<int>(image.height), .rgba = {}, .fromJpeg = false};
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, which is the layout the rest of
    // this file indexes. No background colour is needed because the alpha channel is kept.
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        throw errort(name + ": broken PNG data (" + image.message + ")");
    }
    return p;
}

picturet readJpeg(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    jpeg_decompress_struct info{};
    jpeg::errorExitt error{};
    // The error manager goes in before jpeg_create_decompress, since that call can already report
    // an error.
    info.err = jpeg::errorExit(&error);
    picturet p;
    // setjmp returns 0 on the first pass. An error in a later libjpeg call jumps back here with 1,
    // so the exception is thrown from this frame and not through libjpeg's C code.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        throw errort(name + ": broken JPEG data (" + error.message + ")");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The output colour space has to be chosen between reading the header, which sets a default,
    // and starting the decompressor. Asking for RGB also expands grey JPEGs, so the three-byte row
    // buffer below fits.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    p.width = static_cast<int>(info.output_width);
    p.height = static_cast<int>(info.output_height);
    p.fromJpeg = true;
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width) * 3);
    while (info.output_scanline < info.output_height) {
        // The row number is taken before the read because jpeg_read_scanlines advances
        // output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* out = &p.rgba[4 * (static_cast<std::size_t>(y) * p.width + x)];
            out[0] = row[3 * x], out[1] = row[3 * x + 1], out[2] = row[3 * x + 2], out[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return p;
}

// Uncompressed (type 2) and run-length (type 10) true-colour TGA of 24 or 32 bits.
picturet readTga(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    if (bytes.size() < 18) throw errort(name + ": too short for a TGA file");
    const int idLength = bytes[0], colorMapType = bytes[1], type = bytes[2];
    // Sizes are 16-bit with the low byte first: bytes 0x40, 0x01 give 64 + 256 = 320.
    const int width = bytes[12] | bytes[13] << 8, height = bytes[14] | bytes[15] << 8, depth = bytes[16];
    // This descriptor bit says that the first stored row is the top one; without it the file runs
    // from the bottom up.
    const bool topFirst = bytes[17] & 0x20;
    if (colorMapType != 0 || (type != 2 && type != 10) || (depth != 24 && depth != 32))
        throw errort(name + ": only 24- and 32-bit true-colour TGA files are read");
    const int bpp = depth / 8;
    // The pixels follow the 18-byte header and an optional ID field, which is skipped. No colour
    // map can lie between them, as the check above refuses one.
    std::size_t at = 18 + static_cast<std::size_t>(idLength);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> stored;   // bpp bytes per pixel, file order
    stored.reserve(count * bpp);
    // Called before each read of pixel data, so a truncated file ends in an error and not in a
    // read past the end of bytes.
    auto need = [&](std::size_t n) {
        if (at + n > bytes.size()) throw errort(name + ": the TGA pixels are cut short");
    };
    if (type == 2) {
        need(count * bpp);
        stored.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count * bpp));
    } else {
        while (stored.size() < count * bpp) {
            need(1);
            const int packet = bytes[at++];
            // The low seven bits hold the pixel count less one and the top bit marks a run. 0x83
            // repeats the one pixel that follows 4 times; 0x03 is followed by 4 separate pixels.
            const int n = (packet & 0x7F) + 1;
            if (packet & 0x80) {
                need(bpp);
                for (int i = 0; i < n; ++i) stored.insert(stored.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + bpp));
                at += bpp;
            } else {
                need(static_cast<std::size_t>(n) * bpp);
                stored.insert(stored.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n * bpp));
                at += static_cast<std::size_t>(n) * bpp;
            }
        }
        // The last packet may run past the end of the picture; the surplus pixels are cut off
        // here.
        stored.resize(count * bpp);
    }
    picturet p{.width = width, .height = height, .rgba = std::vector<std::uint8_t>(count * 4), .fromJpeg = false};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* s = &stored[(static_cast<std::size_t>(y) * width + x) * bpp];
            // Bottom-up files are flipped so that a picturet has its top row first: with height 4,
            // stored row 0 lands in row 3.
            const int row = topFirst ? y : height - 1 - y;
            std::uint8_t* out = &p.rgba[4 * (static_cast<std::size_t>(row) * width + x)];
            // TGA stores blue, green, red, so the outer two channels swap. A 24-bit pixel has no
            // alpha and becomes opaque.
            out[0] = s[2], out[1] = s[1], out[2] = s[0], out[3] = bpp == 4 ? s[3] : 255;
        }
    return p;
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& bytes)
{
    // compressBound gives the worst-case size, so the buffer is large enough even for data that
    // does not shrink. compress2 then replaces size with the real length, to which out is cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK)
        throw errort("zlib could not compress a bitmap");
    out.resize(size);
    return out;
}

bool hasTransparency(const picturet& p)
{
    // Alpha is every fourth byte, starting at 3. A single pixel at 254 is enough to count as
    // transparent.
    for (std::size_t i = 3; i < p.rgba.size(); i += 4)
        if (p.rgba[i] != 255) return true;
    return false;
}

std::vector<std::uint8_t> jpeg(const picturet& p, int quality)
{
    try {
        // A name before :: is looked up among namespaces and types, so this finds the namespace
        // jpeg although the enclosing function has the same name. The encoder's exception is
        // rethrown as errort, the type this tool reports.
        return jpeg::encode(p.rgba.data(), p.width, p.height, quality);
    } catch (const std::runtime_error& e) {
        throw errort(e.what());
    }
}

// Lossless data: pixel kind, width, height (and the colour count for a colour map), then one zlib stream.
std::vector<std::uint8_t> lossless(pixelKindt kind, const picturet& p, std::uint8_t countByte,
                                   const std::vector<std::uint8_t>& payload)
{
    // Width and height are stored low byte first: 300 becomes 0x2C, 0x01.
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(p.width),
                                     static_cast<std::uint8_t>(p.width >> 8), static_cast<std::uint8_t>(p.height),
                                     static_cast<std::uint8_t>(p.height >> 8)};
    if (kind == pixelKindt::mapped) out.push_back(countByte);
    const std::vector<std::uint8_t> stream = deflate(payload);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Packs a pixel into one comparable key, red lowest and alpha highest, so colours that differ only
// in alpha count as different. The cast keeps an alpha of 128 or more from being shifted into the
// sign bit of an int.
std::uint32_t pixelWord(const std::uint8_t* px) { return px[0] | px[1] << 8 | px[2] << 16 | static_cast<std::uint32_t>(px[3]) << 24; }

}  // namespace

picturet loadPicture(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> bytes = readAll(path);
    const std::string name = path.string();
    picturet p;
    // The format is told by the leading bytes, not the file extension. TGA has no signature at its
    // start, so it is the fallback, and an unknown file gets readTga's error message.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) p = readPng(bytes, name);
    else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) p = readJpeg(bytes, name);
    else p = readTga(bytes, name);
    // A TGA header may give a width or height of 0, which decodes to an empty picture and is
    // refused here.
    if (p.width < 1 || p.height < 1 || p.width > 1024 || p.height > 1024)
        throw errort(name + ": " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                     " pixels; the player takes 1 to 1024 each way");
    return p;
}

encodingt encodingByName(const std::string& name)
{
    static const std::map<std::string, encodingt> names = {
        {"auto", encodingt::automatic},   {"jpeg", encodingt::jpeg},           {"jpeg-alpha", encodingt::jpegAlpha},
        {"mapped", encodingt::mapped},    {"lossless16", encodingt::lossless16}, {"lossless32", encodingt::lossless32}};
    const auto it = names.find(name);
    if (it == names.end())
        throw errort("unknown encoding \"" + name + "\" (auto, jpeg, jpeg-alpha, mapped, lossless16, lossless32)");
    return it->second;
}

// JPEG for photos (a JPEG source, or more than 4096 colours), with an alpha plane when transparent; a colour map
// for at most 256 colours; 16-bit when every colour survives 5-6-5 and nothing is transparent; else 32-bit.
encodingt chooseEncoding(const picturet& p)
{
    std::set<std::uint32_t> colours;
    bool exact565 = true;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        // Collecting stops at 4097 colours, enough to answer the test for more than 4096 while
        // keeping the set small.
        if (colours.size() <= 4096) colours.insert(pixelWord(&p.rgba[i]));
        const std::uint8_t r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
        // A colour is exact when the bits that 5-6-5 drops are zero: red 248 passes, 255 does not.
        if ((r & 7) || (g & 3) || (b & 7)) exact565 = false;
    }
    const bool alpha = hasTransparency(p);
    if (p.fromJpeg || colours.size() > 4096) return alpha ? encodingt::jpegAlpha : encodingt::jpeg;
    // This comes before the 16-bit test, and transparency does not matter here because a colour
    // map can carry alpha in its entries.
    if (colours.size() <= 256) return encodingt::mapped;
    return !alpha && exact565 ? encodingt::lossless16 : encodingt::lossless32;
}

encodedt encode(const picturet& p, encodingt encoding, int quality)
{
    // Resolved before the switch, whose default case would otherwise treat automatic as 32-bit.
    if (encoding == encodingt::automatic) encoding = chooseEncoding(p);
    const bool alpha = hasTransparency(p);
    switch (encoding) {
    case encodingt::jpeg:
        return {formatWord(bitmapFormatt::jpeg), jpeg(p, quality)};
    case encodingt::jpegAlpha: {
        const std::vector<std::uint8_t> picture = jpeg(p, quality);
        std::vector<std::uint8_t> plane;
        for (std::size_t i = 3; i < p.rgba.size(); i += 4) plane.push_back(p.rgba[i]);
        const std::vector<std::uint8_t> stream = deflate(plane);
        // The JPEG's length goes first, low byte first, and marks where the JPEG ends and the
        // compressed alpha plane begins.
        const auto length = static_cast<std::uint32_t>(picture.size());
        std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        out.insert(out.end(), picture.begin(), picture.end());
        out.insert(out.end(), stream.begin(), stream.end());
        return {formatWord(bitmapFormatt::jpegAlpha), out};
    }
    case encodingt::mapped: {
        std::map<std::uint32_t, std::uint8_t> index;
        std::vector<std::uint8_t> table;
        for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
            const std::uint32_t c = pixelWord(&p.rgba[i]);
            if (index.count(c)) continue;
            // Known colours have already been skipped, so exactly 256 pass and the 257th distinct
            // one throws.
            if (index.size() == 256) throw errort("more than 256 colours for a colour-mapped bitmap");
            // The right side is evaluated before index[c] inserts its entry, so the first colour
            // gets number 0, matching its place in the table.
            index[c] = static_cast<std::uint8_t>(index.size());
            // Entries are alpha, red, green, blue when the picture has transparency, and red,
            // green, blue otherwise; the format word returned below tells the two apart.
            if (alpha) table.push_back(p.rgba[i + 3]);
            table.insert(table.end(), {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
        }
        // Rows of one-byte indices are padded to a multiple of 4: width 5 gives 8, with zeros in
        // the last three places.
        const int stride = (p.width + 3) & ~3;
        std::vector<std::uint8_t> payload = table;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < stride; ++x)
                payload.push_back(x < p.width ? index[pixelWord(&p.rgba[4 * (static_cast<std::size_t>(y) * p.width + x)])] : 0);
        return {formatWord(alpha ? bitmapFormatt::losslessAlpha : bitmapFormatt::lossless),
                lossless(pixelKindt::mapped, p, static_cast<std::uint8_t>(index.size() - 1), payload)};
    }
    case encodingt::lossless16: {
        // Two-byte pixels need an even count to fill whole 4-byte units: width 5 gives 6. The
        // extra pixel repeats the last real one.
        const int stride = (p.width + 1) & ~1;
        std::vector<std::uint8_t> payload;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < stride; ++x) {
                const std::uint8_t* px = &p.rgba[4 * (static_cast<std::size_t>(y) * p.width + std::min(x, p.width - 1))];
                // Low bits are cut, not rounded: 255, 128, 8 gives 31, 32, 1, packed as 0xFC01. It
                // is written high byte first, unlike the sizes in the header.
                const unsigned v = (px[0] >> 3) << 11 | (px[1] >> 2) << 5 | px[2] >> 3;
                payload.insert(payload.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
            }
        return {formatWord(bitmapFormatt::lossless), lossless(pixelKindt::rgb16, p, 0, payload)};   // 5-6-5 has no alpha
    }
    default: {
        std::vector<std::uint8_t> payload;
        // Pixels go out as alpha, red, green, blue. At four bytes each, the rows need no padding.
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            payload.insert(payload.end(), {p.rgba[i + 3], p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
        return {formatWord(alpha ? bitmapFormatt::losslessAlpha : bitmapFormatt::lossless),
                lossless(pixelKindt::argb32, p, 0, payload)};
    }
    }
}

}  // namespace dzn
