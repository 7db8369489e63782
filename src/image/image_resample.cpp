// image_resample.cpp -- the bilinear filter behind image_resample: 15-bit positions, 16-bit lanes.
//
// Each output byte is the sum of four terms ((2 x byte) x weight) >> 16 (the high half of a signed 16 x 16 product),
// added with signed saturation and clamped to 0..255. The weights add up to 0x7FFF, not 0x8000, so a picture
// resampled to its own size comes out one step darker in every non-zero byte; callers rely on exactly these bytes.
// The top-left weight can be -1 when both fractions are near one; a term is then -1 for any non-zero byte.
#include "image/image_local.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image {

namespace {

struct weightst {
    std::int32_t topLeft, topRight, bottomLeft, bottomRight;
};

inline weightst weights(std::int32_t fx, std::int32_t fy)
{
    const std::int32_t fxy = ((fx * fy) >> 16) << 1;
    return {(0x7FFF - fx) - (fy - fxy), fx - fxy, fy - fxy, fxy};
}

inline std::int32_t term(std::uint32_t pixel, int shift, std::int32_t weight)
{
    const std::int32_t doubled = static_cast<std::int32_t>((pixel >> shift) & 0xFF) << 1;
    return (doubled * weight) >> 16;
}

inline std::int32_t addSaturated(std::int32_t a, std::int32_t b) { return std::clamp(a + b, -32768, 32767); }

}  // namespace

void resampleScalar(const resampleJobt& job)
{
    const std::ptrdiff_t below = job.srcWidth;
    std::uint32_t* out = job.destination;
    std::int32_t sy = 0;
    for (std::int32_t i = 0; i < job.height; ++i, sy += job.ystep) {
        const std::uint32_t* row = job.source + static_cast<std::ptrdiff_t>(sy >> 15) * below;
        const std::int32_t fy = sy & 0x7FFF;
        std::int32_t sx = 0;
        for (std::int32_t j = 0; j < job.width; ++j, sx += job.xstep) {
            const std::uint32_t* p = row + (sx >> 15);
            const weightst w = weights(sx & 0x7FFF, fy);
            std::uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::int32_t sum = term(p[0], shift, w.topLeft);
                sum = addSaturated(sum, term(p[1], shift, w.topRight));
                sum = addSaturated(sum, term(p[below], shift, w.bottomLeft));
                sum = addSaturated(sum, term(p[below + 1], shift, w.bottomRight));
                pixel |= static_cast<std::uint32_t>(std::clamp(sum, 0, 255)) << shift;
            }
            *out++ = pixel;
        }
    }
}

#if defined(__SSE2__)

// The same arithmetic on all four bytes at once: the top pair and the bottom pair of source pixels each fill one
// register of eight 16-bit lanes. The terms are at most 255 in size, so no sum comes near saturation and the order
// of the additions cannot change a result.
void resampleVector(const resampleJobt& job)
{
    const std::ptrdiff_t below = job.srcWidth;
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t* out = job.destination;
    std::int32_t sy = 0;
    for (std::int32_t i = 0; i < job.height; ++i, sy += job.ystep) {
        const std::uint32_t* row = job.source + static_cast<std::ptrdiff_t>(sy >> 15) * below;
        const std::int32_t fy = sy & 0x7FFF;
        std::int32_t sx = 0;
        for (std::int32_t j = 0; j < job.width; ++j, sx += job.xstep) {
            const std::uint32_t* p = row + (sx >> 15);
            const weightst w = weights(sx & 0x7FFF, fy);
            const __m128i top = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero), 1);
            const __m128i bottom =
                _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + below)), zero), 1);
            const __m128i wTop = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(w.topLeft)),
                                                    _mm_set1_epi16(static_cast<short>(w.topRight)));
            const __m128i wBottom = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(w.bottomLeft)),
                                                       _mm_set1_epi16(static_cast<short>(w.bottomRight)));
            __m128i sum = _mm_adds_epi16(_mm_mulhi_epi16(top, wTop), _mm_mulhi_epi16(bottom, wBottom));
            sum = _mm_adds_epi16(sum, _mm_srli_si128(sum, 8));
            *out++ = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
        }
    }
}

#else

void resampleVector(const resampleJobt& job) { resampleScalar(job); }

#endif

}  // namespace image
