// image.cpp -- the image module's table, the dispatch by file name, the pixel operations and the power-of-two rule.
#include "image/image.h"

#include <cstring>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image_local.h"
#include "memory/memsys.h"
#include "platform/sys.h"

using image::check2n;

namespace {

// Pixels of a decoded picture as little-endian words: alpha in bits 24-31, colour in bits 0-23.
std::uint32_t* pixels(imaget* image) { return static_cast<std::uint32_t*>(image->raw.ptr); }

int pixelCount(const imaget* image)
{
    return image->raw && image->width > 0 && image->height > 0 ? image->width * image->height : 0;
}

void addLine(const char* text) { interfaces.log->addLine(text); }

}  // namespace

namespace image {

std::size_t bufferBytes(std::int32_t width, std::int32_t height)
{
    return static_cast<std::size_t>(size2n(width)) * static_cast<std::size_t>(size2n(height) + 1) * 4;
}

std::int32_t check2n(std::int32_t n)
{
    static constexpr std::int32_t sizes[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, -1};   // ends with -1
    for (const std::int32_t t : sizes) {
        if (t == -1) return -1;
        if (t == n) return 0;
        if (t > n) return t;
    }
    return -1;
}

}  // namespace image

// The letter after the first dot picks the loader: J for JPEG, T for TGA. Any other name loads nothing.
void image_loadImage(const char* name, imaget* image)
{
    const char* dot = name ? std::strchr(name, '.') : nullptr;
    const char kind = dot ? dot[1] : '\0';
    if (kind == 'J' || kind == 'j') image_loadJPEG(name, image);
    else if (kind == 'T' || kind == 't') image_loadTGA(name, image);
    image->format |= imageLoaded;
}

void image_addAlpha(imaget* image, std::int32_t alpha)
{
    const std::uint32_t a = static_cast<std::uint32_t>(alpha & 0xFF) << 24;
    std::uint32_t* p = pixels(image);
    for (int i = 0, n = pixelCount(image); i < n; ++i) p[i] = (p[i] & 0x00FFFFFFu) | a;
}

void image_image2Alpha(imaget* target, imaget* source)
{
    const auto* alpha = static_cast<const std::uint8_t*>(source->raw.ptr);
    std::uint32_t* p = pixels(target);
    for (int i = 0, n = alpha ? pixelCount(target) : 0; i < n; ++i)
        p[i] = (p[i] & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha[i]) << 24;
}

void image_swapColors(imaget* image)
{
    std::uint32_t* p = pixels(image);
    for (int i = 0, n = pixelCount(image); i < n; ++i)
        p[i] = (p[i] & 0xFF00FF00u) | (p[i] & 0xFFu) << 16 | (p[i] >> 16 & 0xFFu);
}

void image_invertColors(imaget* image)
{
    std::uint32_t* p = pixels(image);
    for (int i = 0, n = pixelCount(image); i < n; ++i) p[i] ^= 0x00FFFFFFu;
}

// The filter reads the row below the picture and one pixel past it, so the picture and that row are copied to the
// scratch area with zeros behind them; raw then receives the new size. A picture without pixels is left alone.
void image_resample(imaget* image, std::int32_t newWidth, std::int32_t newHeight)
{
    const std::int32_t oldWidth = image->width, oldHeight = image->height;
    if (!pixelCount(image)) return;
    if (!newWidth) newWidth = oldWidth;
    if (!newHeight) newHeight = oldHeight;
    if (newWidth < 0 || newHeight < 0) return;

    const std::size_t copied = static_cast<std::size_t>(oldHeight + 1) * static_cast<std::size_t>(oldWidth);
    const std::size_t cleared = 5 * static_cast<std::size_t>(oldHeight);
    if ((copied + cleared) * 4 > TEMP_SIZE) {
        error_fail("image error: a %dx%d picture is too large to resample\n", oldWidth, oldHeight);
        return;
    }
    auto* scratch = reinterpret_cast<std::uint32_t*>(interfaces.mem->temparea.ptr);
    std::memcpy(scratch, image->raw.ptr, copied * 4);
    std::memset(scratch + copied, 0, cleared * 4);

    const image::resampleJobt job = {
        .source = scratch,
        .srcWidth = oldWidth,
        .destination = pixels(image),
        .width = newWidth,
        .height = newHeight,
        .xstep = static_cast<std::int32_t>(static_cast<double>(oldWidth) / newWidth * 32768.0),
        .ystep = static_cast<std::int32_t>(static_cast<double>(oldHeight) / newHeight * 32768.0),
    };
    image->width = newWidth;
    image->height = newHeight;
    image::resampleVector(job);
}

// A dimension above 1024 has no power of two to go to: after the report the picture keeps its first pixel as a
// 1 x 1 picture, so that the texture upload never sees a size it cannot take.
void image_adjustTo2n(imaget* image)
{
    std::int32_t newWidth, newHeight;
    if (!pixelCount(image)) return;   // nothing was loaded into the record
    // clang-format off
    CHECK(nonZero, error_fail, (int)(newWidth = check2n(image->width))!=-1);
    CHECK(nonZero, error_fail, (int)(newHeight = check2n(image->height))!=-1);
    // clang-format on
    if (newWidth == -1 || newHeight == -1) {
        image->width = image->height = 1;
        return;
    }
    if (!newWidth && !newHeight) return;
    char line[80];
    addLine("warning! resizing picture! ");
    sys_format(line, sizeof line, "from %dx%d to %dx%d\n", image->width, image->height, newWidth, newHeight);
    addLine(line);
    image_resample(image, newWidth, newHeight);
}

namespace {

// TGA and JPEG steps call the pixel operations through this table, as every other module does.
constinit imageLibt table = {
    .loadImage = image_loadImage,
    .parseJPEG = image_parseJPEG,
    .loadJPEG = image_loadJPEG,
    .loadTGA = image_loadTGA,
    .addAlpha = image_addAlpha,
    .image2Alpha = image_image2Alpha,
    .swapColors = image_swapColors,
    .invertColors = image_invertColors,
    .resample = image_resample,
    .adjustTo2n = image_adjustTo2n,
};
[[gnu::used]] const char banner[] = "image system library v0.2";

}  // namespace

imageLibt* image_getInterface() { return &table; }
