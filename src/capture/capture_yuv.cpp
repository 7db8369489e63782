// capture_yuv.cpp -- read-back pictures to the video encoder's planar 4:2:0 form, BT.601 studio range.
//
// Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16 for each pixel; U and V from the sums of 2 x 2 blocks:
// U = ((-38 R + -74 G + 112 B + 512) >> 10) + 128, V = ((112 R + -94 G + -18 B + 512) >> 10) + 128. Blocks cut by an
// odd right or top edge repeat their last column or row. The SSE2 pass gives the same bytes as the scalar one.
#include "capture/capture_local.h"

#include <emmintrin.h>

#include <algorithm>

namespace capture {

namespace {

constexpr int lumaRed = 66, lumaGreen = 129, lumaBlue = 25;
constexpr int blueRed = -38, blueGreen = -74, blueBlue = 112;
constexpr int redRed = 112, redGreen = -94, redBlue = -18;

std::uint8_t luma(const std::uint8_t* p) { return static_cast<std::uint8_t>(((lumaRed * p[2] + lumaGreen * p[1] + lumaBlue * p[0] + 128) >> 8) + 16); }

// r, g, b: sums over a 2 x 2 block.
std::uint8_t blueDifference(int r, int g, int b) { return static_cast<std::uint8_t>(((blueRed * r + blueGreen * g + blueBlue * b + 512) >> 10) + 128); }
std::uint8_t redDifference(int r, int g, int b) { return static_cast<std::uint8_t>(((redRed * r + redGreen * g + redBlue * b + 512) >> 10) + 128); }

// Columns [from, width) of one output row pair; lower is null for a last single row.
void scalarColumns(const std::uint8_t* upper, const std::uint8_t* lower, int from, int width, const yuvPlanest& out, int row)
{
    std::uint8_t* y0 = out.y + static_cast<std::ptrdiff_t>(row) * out.yStride;
    const std::uint8_t* below = lower ? lower : upper;
    for (int x = from; x < width; ++x) y0[x] = luma(upper + 4 * x);
    if (lower)
        for (int x = from; x < width; ++x) y0[out.yStride + x] = luma(lower + 4 * x);
    for (int x = from; x < width; x += 2) {
        const int right = std::min(x + 1, width - 1);
        const std::uint8_t* p[4] = {upper + 4 * x, upper + 4 * right, below + 4 * x, below + 4 * right};
        int r = 0, g = 0, b = 0;
        for (const std::uint8_t* q : p) {
            b += q[0];
            g += q[1];
            r += q[2];
        }
        out.u[static_cast<std::ptrdiff_t>(row / 2) * out.uStride + x / 2] = blueDifference(r, g, b);
        out.v[static_cast<std::ptrdiff_t>(row / 2) * out.vStride + x / 2] = redDifference(r, g, b);
    }
}

// Sums each 32-bit lane pair of a and b: [a0 + a1, a2 + a3, b0 + b1, b2 + b3].
__m128i addPairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Eight pixels' luma as bytes in the low half.
__m128i luma8(__m128i pixels03, __m128i pixels47)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(lumaBlue, lumaGreen, lumaRed, 0, lumaBlue, lumaGreen, lumaRed, 0);
    const __m128i low = addPairs(_mm_madd_epi16(_mm_unpacklo_epi8(pixels03, zero), weights),
                                 _mm_madd_epi16(_mm_unpackhi_epi8(pixels03, zero), weights));
    const __m128i high = addPairs(_mm_madd_epi16(_mm_unpacklo_epi8(pixels47, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(pixels47, zero), weights));
    const __m128i round = _mm_set1_epi32(128), offset = _mm_set1_epi16(16);
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, round), 8), _mm_srai_epi32(_mm_add_epi32(high, round), 8));
    return _mm_packus_epi16(_mm_add_epi16(words, offset), zero);
}

// The four 2 x 2 block sums [b g r a] of eight pixels of two rows, as 16-bit lanes in two registers.
void blockSums(__m128i upper03, __m128i upper47, __m128i lower03, __m128i lower47, __m128i* blocks01, __m128i* blocks23)
{
    const __m128i zero = _mm_setzero_si128();
    auto columnPairs = [&](__m128i upper, __m128i lower) {
        const __m128i sum01 = _mm_add_epi16(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero));
        const __m128i sum23 = _mm_add_epi16(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero));
        return _mm_unpacklo_epi64(_mm_add_epi16(sum01, _mm_srli_si128(sum01, 8)), _mm_add_epi16(sum23, _mm_srli_si128(sum23, 8)));
    };
    *blocks01 = columnPairs(upper03, lower03);
    *blocks23 = columnPairs(upper47, lower47);
}

// Four chroma bytes, as a 32-bit word, from four block sums.
std::uint32_t chroma4(__m128i blocks01, __m128i blocks23, __m128i weights)
{
    const __m128i sums = addPairs(_mm_madd_epi16(blocks01, weights), _mm_madd_epi16(blocks23, weights));
    const __m128i shifted = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(512)), 10);
    const __m128i words = _mm_add_epi16(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(128));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

}  // namespace

void bgraToYuv420(const std::uint8_t* bgra, int width, int height, const yuvPlanest& out)
{
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 4;
    const __m128i blueWeights = _mm_setr_epi16(blueBlue, blueGreen, blueRed, 0, blueBlue, blueGreen, blueRed, 0);
    const __m128i redWeights = _mm_setr_epi16(redBlue, redGreen, redRed, 0, redBlue, redGreen, redRed, 0);
    for (int row = 0; row < height; row += 2) {
        // Output rows run top to bottom; the source's last row is the picture's top.
        const std::uint8_t* upper = bgra + (height - 1 - row) * rowBytes;
        const std::uint8_t* lower = row + 1 < height ? upper - rowBytes : nullptr;
        int x = 0;
        if (lower) {
            std::uint8_t* y0 = out.y + static_cast<std::ptrdiff_t>(row) * out.yStride;
            std::uint8_t* y1 = y0 + out.yStride;
            std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(row / 2) * out.uStride;
            std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(row / 2) * out.vStride;
            for (; x + 8 <= width; x += 8) {
                const __m128i upper03 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 4 * x));
                const __m128i upper47 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 4 * x + 16));
                const __m128i lower03 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * x));
                const __m128i lower47 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * x + 16));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), luma8(upper03, upper47));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), luma8(lower03, lower47));
                __m128i blocks01, blocks23;
                blockSums(upper03, upper47, lower03, lower47, &blocks01, &blocks23);
                const std::uint32_t blue = chroma4(blocks01, blocks23, blueWeights);
                const std::uint32_t red = chroma4(blocks01, blocks23, redWeights);
                for (int i = 0; i < 4; ++i) {
                    u[x / 2 + i] = static_cast<std::uint8_t>(blue >> (8 * i));
                    v[x / 2 + i] = static_cast<std::uint8_t>(red >> (8 * i));
                }
            }
        }
        scalarColumns(upper, lower, x, width, out, row);
    }
}

void bgraToYuv420Scalar(const std::uint8_t* bgra, int width, int height, const yuvPlanest& out)
{
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 4;
    for (int row = 0; row < height; row += 2) {
        const std::uint8_t* upper = bgra + (height - 1 - row) * rowBytes;
        scalarColumns(upper, row + 1 < height ? upper - rowBytes : nullptr, 0, width, out, row);
    }
}

}  // namespace capture
