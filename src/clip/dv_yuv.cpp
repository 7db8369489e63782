// dv_yuv.cpp -- decoded 4:2:0 pictures, BT.601 studio range, to 32-bit blue, green, red, 0 pixels.
//
// Every value is 16-bit fixed point with 6 fraction bits, as the vector pass computes it; the scalar pass repeats
// the same steps (products keep their upper 16 bits, sums saturate), so both give the same bytes:
//   Y' = hi16((Y << 8) x 19077) - 1192                  1.164 (Y - 16)
//   R  = Y' + hi16(V' x 26149)                          + 1.596 (V - 128)
//   G  = Y' - hi16(U' x 6419) - hi16(V' x 13320)        - 0.392 (U - 128) - 0.813 (V - 128)
//   B  = Y' + (U' >> 1) + hi16(U' x 282)                + 2.017 (U - 128)
// with U' = (U - 128) << 8, V' = (V - 128) << 8; each colour is then (x + 32) >> 6 clamped to 0..255.
#include "clip/dv_local.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace dv {

namespace {

constexpr int lumaScale = 19077, lumaOffset = 1192;
constexpr int redFromV = 26149, greenFromU = 6419, greenFromV = 13320, blueFromU = 282;

// _mm_mulhi_epi16 and _mm_mulhi_epu16 for one value.
constexpr int hi16(int a, int b) { return (a * b) >> 16; }
constexpr int sat16(int v) { return std::clamp(v, -32768, 32767); }
constexpr std::uint8_t toByte(int v) { return static_cast<std::uint8_t>(std::clamp(sat16(v + 32) >> 6, 0, 255)); }

static_assert(toByte(sat16(hi16(235 << 8, lumaScale) - lumaOffset)) == 255, "white stays white");
static_assert(toByte(sat16(hi16(16 << 8, lumaScale) - lumaOffset)) == 0, "black stays black");

void scalarRow(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int from, int width, std::uint8_t* out)
{
    for (int x = from; x < width; ++x) {
        const int luma = hi16(y[x] << 8, lumaScale) - lumaOffset;
        const int cb = (u[x / 2] - 128) * 256, cr = (v[x / 2] - 128) * 256;
        std::uint8_t* p = out + 4 * x;
        p[0] = toByte(sat16(luma + sat16((cb >> 1) + hi16(cb, blueFromU))));
        p[1] = toByte(sat16(luma - sat16(hi16(cb, greenFromU) + hi16(cr, greenFromV))));
        p[2] = toByte(sat16(luma + hi16(cr, redFromV)));
        p[3] = 0;
    }
}

// Sixteen pixels of each of rows rows (1 or 2) that share the eight chroma samples under them: the chroma terms are
// worked out once for both rows.
template <bool streaming>
void vector16(const std::uint8_t* const y[2], const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* const out[2], int rows)
{
    auto store = [](std::uint8_t* to, __m128i value) {
        if constexpr (streaming) _mm_stream_si128(reinterpret_cast<__m128i*>(to), value);
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));   // (c << 8) ^ 0x8000 = (c - 128) << 8
    const __m128i cb = _mm_xor_si128(_mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u))), bias);
    const __m128i cr = _mm_xor_si128(_mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v))), bias);
    const __m128i red8 = _mm_mulhi_epi16(cr, _mm_set1_epi16(redFromV));
    const __m128i green8 = _mm_add_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(greenFromU)), _mm_mulhi_epi16(cr, _mm_set1_epi16(greenFromV)));
    const __m128i blue8 = _mm_adds_epi16(_mm_srai_epi16(cb, 1), _mm_mulhi_epi16(cb, _mm_set1_epi16(blueFromU)));
    // Each chroma term covers two neighbouring pixels.
    const __m128i red[2] = {_mm_unpacklo_epi16(red8, red8), _mm_unpackhi_epi16(red8, red8)};
    const __m128i green[2] = {_mm_unpacklo_epi16(green8, green8), _mm_unpackhi_epi16(green8, green8)};
    const __m128i blue[2] = {_mm_unpacklo_epi16(blue8, blue8), _mm_unpackhi_epi16(blue8, blue8)};
    const __m128i round = _mm_set1_epi16(32), scale = _mm_set1_epi16(lumaScale), offset = _mm_set1_epi16(lumaOffset);
    for (int row = 0; row < rows; ++row) {
        const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y[row]));
        for (int half = 0; half < 2; ++half) {
            const __m128i luma = _mm_sub_epi16(
                _mm_mulhi_epu16(half ? _mm_unpackhi_epi8(zero, ys) : _mm_unpacklo_epi8(zero, ys), scale), offset);
            const __m128i r = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(luma, red[half]), round), 6);
            const __m128i g = _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(luma, green[half]), round), 6);
            const __m128i b = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(luma, blue[half]), round), 6);
            const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, zero), _mm_packus_epi16(g, zero));
            const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, zero), zero);
            store(out[row] + 32 * half, _mm_unpacklo_epi16(bg, r0));
            store(out[row] + 32 * half + 16, _mm_unpackhi_epi16(bg, r0));
        }
    }
}

}  // namespace

// Where every row starts on 16 bytes the pixels bypass the cache: the picture is read next by the texture upload,
// and the decoder's reference pictures stay cached.
void yuvToBgr(const planest& in, int width, int height, std::uint8_t* out, int stride)
{
    const bool aligned = reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && stride % 4 == 0;
    for (int row = 0; row < height; row += 2) {
        const int rows = row + 1 < height ? 2 : 1;
        const std::uint8_t* y[2] = {in.y + static_cast<std::ptrdiff_t>(row) * in.yStride,
                                    in.y + static_cast<std::ptrdiff_t>(row + rows - 1) * in.yStride};
        const std::uint8_t* u = in.u + static_cast<std::ptrdiff_t>(row / 2) * in.uStride;
        const std::uint8_t* v = in.v + static_cast<std::ptrdiff_t>(row / 2) * in.vStride;
        std::uint8_t* line[2] = {out + static_cast<std::ptrdiff_t>(row) * stride * 4,
                                 out + static_cast<std::ptrdiff_t>(row + rows - 1) * stride * 4};
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const std::uint8_t* ys[2] = {y[0] + x, y[1] + x};
            std::uint8_t* outs[2] = {line[0] + 4 * x, line[1] + 4 * x};
            if (aligned) vector16<true>(ys, u + x / 2, v + x / 2, outs, rows);
            else vector16<false>(ys, u + x / 2, v + x / 2, outs, rows);
        }
        for (int r = 0; r < rows; ++r) scalarRow(y[r], u, v, x, width, line[r]);
    }
    if (aligned) _mm_sfence();
}

void yuvToBgrScalar(const planest& in, int width, int height, std::uint8_t* out, int stride)
{
    for (int row = 0; row < height; ++row)
        scalarRow(in.y + static_cast<std::ptrdiff_t>(row) * in.yStride, in.u + static_cast<std::ptrdiff_t>(row / 2) * in.uStride,
                  in.v + static_cast<std::ptrdiff_t>(row / 2) * in.vStride, 0, width,
                  out + static_cast<std::ptrdiff_t>(row) * stride * 4);
}

}  // namespace dv
