// image_local.h -- the image module's operations and helpers, shared by its files and its tests.
#pragma once

#include <cstdint>

#include "image/image.h"

void image_loadImage(const char* name, imaget* image);
void image_parseJPEG(imaget* image);
void image_loadJPEG(const char* jpegfile, imaget* image);
void image_loadTGA(const char* tgafile, imaget* image);
void image_addAlpha(imaget* image, std::int32_t alpha);
void image_image2Alpha(imaget* target, imaget* source);
void image_swapColors(imaget* image);
void image_invertColors(imaget* image);
void image_resample(imaget* image, std::int32_t newWidth, std::int32_t newHeight);
void image_adjustTo2n(imaget* image);

// Pictures larger than this in either dimension cannot become textures.
inline constexpr std::int32_t maxImageSize = 1024;

namespace image {

// 0 when n is a power of two up to 1024, the next power of two above n below 1024, -1 above 1024; 1 for n <= 0.
std::int32_t check2n(std::int32_t n);

// The power-of-two size a dimension of 1 to 1024 is resampled to.
inline std::int32_t size2n(std::int32_t n)
{
    const std::int32_t t = check2n(n);
    return t == 0 ? n : t;
}

// Decodes JPEG data into the record; true when the record was given pixels (a skipped 640 x 480 picture and a
// picture cut short by a libjpeg error count; a refused one does not).
bool decodeJPEG(imaget* image);

// One pass of the bilinear filter: source is srcWidth pixels wide and holds the row below the last row sampled and
// one pixel more; positions are 15-bit fixed point. Both versions give the same bytes.
struct resampleJobt {
    const std::uint32_t* source;
    std::int32_t srcWidth;
    std::uint32_t* destination;
    std::int32_t width, height;   // of the destination
    std::int32_t xstep, ystep;
};
void resampleScalar(const resampleJobt& job);
void resampleVector(const resampleJobt& job);   // SSE2 where the processor has it, otherwise the scalar pass

}  // namespace image
