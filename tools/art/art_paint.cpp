// art_paint.cpp -- drawing on canvases: blending, soft spots, value noise, text through FreeType, picture files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "art/art.h"
#include "image/image_png.h"
#include "jpeg/jpeg_encoder.h"

namespace art {

// The fill is given with plain colour and stored premultiplied, the form the blending functions
// expect to find: red 1, green 0.5, blue 0 at alpha 0.5 becomes 0.5, 0.25, 0, 0.5.
canvast makeCanvas(int width, int height, colort fill)
{
    canvast c{width, height, std::vector<float>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
    for (std::size_t i = 0; i < c.px.size(); i += 4) {
        c.px[i] = fill.r * fill.a;
        c.px[i + 1] = fill.g * fill.a;
        c.px[i + 2] = fill.b * fill.a;
        c.px[i + 3] = fill.a;
    }
    return c;
}

// Each component is interpolated separately and t is not clamped, so a t outside 0..1 runs past
// the two colours.
colort mix(colort a, colort b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Pixels outside the canvas are skipped, so shapes may hang over its edges. Alpha times coverage
// is the weight of the new colour: white at alpha 0.5 and coverage 0.5 weighs 0.25, which turns
// opaque black into 0.25 grey with alpha still 1.
void blendOver(canvast& canvas, int x, int y, colort c, float coverage)
{
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    float* p = canvas.at(x, y);
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
}

// Nothing underneath is dimmed, unlike blendOver, and alpha grows along with the colour. A channel
// at 0.9 that receives 0.3 stops at 1.
void blendAdd(canvast& canvas, int x, int y, colort c, float coverage)
{
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    float* p = canvas.at(x, y);
    p[0] = std::min(1.0f, p[0] + c.r * a);
    p[1] = std::min(1.0f, p[1] + c.g * a);
    p[2] = std::min(1.0f, p[2] + c.b * a);
    p[3] = std::min(1.0f, p[3] + a);
}

void softSpot(canvast& canvas, float cx, float cy, float radius, colort c, float exponent, bool additive)
{
    const int x0 = static_cast<int>(std::floor(cx - radius)), x1 = static_cast<int>(std::ceil(cx + radius));
    const int y0 = static_cast<int>(std::floor(cy - radius)), y1 = static_cast<int>(std::ceil(cy + radius));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // The distance is taken from the pixel's centre, hence the half, and scaled so that 1
            // is the rim. With exponent 2 a pixel halfway out gets coverage 0.25.
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            // The corners of the square lie outside the circle. Skipping them also keeps the base
            // of pow positive; a negative base with a fractional exponent gives NaN.
            if (d >= 1) continue;
            const float coverage = std::pow(1 - d, exponent);
            if (additive) blendAdd(canvas, x, y, c, coverage);
            else blendOver(canvas, x, y, c, coverage);
        }
}

// The state must start non-zero: shifts and exclusive-ors turn 0 into 0 forever, while a non-zero
// state never reaches it.
std::uint32_t randomt::next()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The upper 24 bits fit a float exactly, and dividing by 2 to the 24th keeps the result below 1.
float randomt::unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }

namespace {

// Hashes a lattice point to a fixed value, so neighbouring cells agree on the corners they share.
// The arithmetic is unsigned because it relies on wrapping around. The divisor is the largest
// 24-bit value, so the range includes 1.
float lattice(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
}

// The slope is 0 at both ends, which lets neighbouring noise cells meet without a visible crease;
// 0.25 becomes 0.15625.
float smooth(float t) { return t * t * (3 - 2 * t); }

}  // namespace

float noise(float x, float y, int period, std::uint32_t seed)
{
    // Floor, not truncation, keeps negative coordinates in the right cell: -0.25 lies in cell -1
    // at 0.75 of its width.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    // The remainder of a negative number is negative in C++, so the period is added and the
    // remainder taken again: with period 4, -1 becomes 3. A corner at 4 becomes 0, which is what
    // joins the tile's far edge to its near one.
    auto wrap = [period](int v) { return ((v % period) + period) % period; };
    const float tx = smooth(x - fx), ty = smooth(y - fy);
    const float a = lattice(wrap(ix), wrap(iy), seed), b = lattice(wrap(ix + 1), wrap(iy), seed);
    const float c = lattice(wrap(ix), wrap(iy + 1), seed), d = lattice(wrap(ix + 1), wrap(iy + 1), seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave has its own seed and half the weight of the one before. Dividing by the weights
// used, 0.875 for three octaves, brings the sum back to 0..1, so at least one octave is required.
float fractalNoise(float x, float y, int period, int octaves, std::uint32_t seed)
{
    float sum = 0, weight = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += noise(x, y, period, seed + static_cast<std::uint32_t>(o)) * weight;
        total += weight;
        // The period doubles together with the coordinates, so every octave still repeats over the
        // original tile: x = 4 with period 4 becomes 8 with period 8.
        x *= 2, y *= 2, period *= 2, weight *= 0.5f;
    }
    return sum / total;
}

// --- Text ---

namespace {

// The pen's adjustment, in 26.6 fixed point, between the previous glyph (0 for none) and this one.
long kerning(FT_Face face, FT_UInt previous, FT_UInt glyph)
{
    // Index 0 is also FreeType's missing glyph, so no kerning follows a character the font lacks.
    if (!previous || !FT_HAS_KERNING(face)) return 0;
    FT_Vector kern;
    FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
    return kern.x;
}

}  // namespace

maskt renderText(const std::string& fontFile, int pixelSize, const std::string& text, int padding)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType does not start");
    // The owners release the library and the face on every way out, exceptions included. The
    // face's owner is declared later and so destroyed first, as it must be: closing the library
    // frees its faces too.
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> libraryOwner(library, FT_Done_FreeType);
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face)) throw std::runtime_error(fontFile + ": the font does not load");
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> faceOwner(face, FT_Done_Face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));

    // Two passes: measure the pen's travel, then draw the glyphs on the baseline.
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    // FreeType gives the descender as a negative number in 64ths of a pixel. Shifting before
    // negating rounds the depth up: -300 becomes -5, then 5.
    const int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
    long penEnd = 0;
    FT_UInt previous = 0;
    // Each byte is looked up as a character code of its own, so a multi-byte UTF-8 character would
    // come out as several glyphs. Unsigned keeps codes above 127 from turning negative.
    for (const unsigned char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, ch);
        penEnd += kerning(face, previous, glyph);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT)) throw std::runtime_error(fontFile + ": a glyph does not load");
        penEnd += face->glyph->advance.x;
        previous = glyph;
    }
    maskt mask;
    // The pen's travel is converted to whole pixels, with 2 spare for rounding and overhang: 640
    // units with padding 4 give 10 + 8 + 2 = 20.
    mask.width = static_cast<int>(penEnd >> 6) + 2 * padding + 2;
    mask.height = ascent + descent + 2 * padding;
    mask.coverage.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0.0f);
    long pen = 0;
    previous = 0;
    // This pass must repeat the kerning and advances of the first one exactly, or the text would
    // not fit the width measured there.
    for (const unsigned char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, ch);
        pen += kerning(face, previous, glyph);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER)) throw std::runtime_error(fontFile + ": a glyph does not render");
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const int left = padding + 1 + static_cast<int>(pen >> 6) + slot->bitmap_left;
        // FreeType measures bitmap_top upwards from the baseline while mask rows run downwards, so
        // it is subtracted: padding 4, ascent 20 and a top of 15 start the glyph at row 9.
        const int top = padding + ascent - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = left + static_cast<int>(col), y = top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) continue;
                float& c = mask.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width) + static_cast<std::size_t>(x)];
                // The larger value wins, so overlapping glyphs neither erase each other nor exceed
                // 1. Rows are stepped by pitch, which can differ from the bitmap's width.
                c = std::max(c, bm.buffer[static_cast<long>(row) * bm.pitch + col] / 255.0f);
            }
        pen += slot->advance.x;
        previous = glyph;
    }
    return mask;
}

// The mask keeps its size and the blur spreads by up to three times the radius, so the caller
// needs that much padding around the text to avoid cutting it off.
maskt blur(const maskt& mask, int radius)
{
    maskt out = mask;
    std::vector<float> line;
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? out.width : out.height, lines = horizontal ? out.height : out.width;
        for (int l = 0; l < lines; ++l) {
            auto index = [&](int i) {
                return horizontal ? static_cast<std::size_t>(l) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(i)
                                  : static_cast<std::size_t>(i) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(l);
            };
            // Results are gathered in a separate line first; written straight back, they would
            // enter the sums of the pixels that follow.
            line.assign(static_cast<std::size_t>(n), 0.0f);
            for (int i = 0; i < n; ++i) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int j = i + k;
                    if (j >= 0 && j < n) sum += out.coverage[index(j)];
                }
                // The divisor stays the full box width at the borders, so whatever lies outside
                // counts as 0: in a line of ones with radius 2, the first pixel gets 3/5.
                line[static_cast<std::size_t>(i)] = sum / static_cast<float>(2 * radius + 1);
            }
            for (int i = 0; i < n; ++i) out.coverage[index(i)] = line[static_cast<std::size_t>(i)];
        }
    };
    for (int i = 0; i < 3; ++i) pass(true), pass(false);
    return out;
}

// --- Files ---

std::vector<std::uint8_t> toRgba(const canvast& canvas)
{
    std::vector<std::uint8_t> out(canvas.px.size());
    // Values are rounded to the nearest byte, so 0.5 becomes 128.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(canvas.px[i], 0.0f, 1.0f) * 255.0f));
    return out;
}

std::vector<std::uint8_t> encodePng(const canvast& canvas)
{
    std::vector<std::uint8_t> png = image::encodePng(canvas.width, canvas.height, toRgba(canvas), image::pngChannelst::rgba);
    // An empty result is the encoder's sign of failure; it becomes an exception so that no empty
    // picture is passed on.
    if (png.empty()) throw std::runtime_error("libpng cannot write the picture");
    return png;
}

std::vector<std::uint8_t> encodeJpeg(const canvast& canvas, int quality)
{
    // The colours are premultiplied, so translucent pixels come out as if laid over black. The
    // temporary bytes live until the call returns.
    return jpeg::encode(toRgba(canvas).data(), canvas.width, canvas.height, quality);
}

namespace {

// The header of an uncompressed true-colour TGA whose rows run top first (descriptor bit 5), with 8 alpha bits when
// it has 4 bytes a pixel; blue-green-red(-alpha) pixels follow.
std::vector<std::uint8_t> tgaHeader(int width, int height, bool alpha)
{
    std::vector<std::uint8_t> out(18, 0);
    out[2] = 2;
    // Sizes are stored low byte first in 16 bits, which limits them to 65535: 640 is written as
    // 0x80, 0x02.
    out[12] = static_cast<std::uint8_t>(width & 0xFF), out[13] = static_cast<std::uint8_t>(width >> 8);
    out[14] = static_cast<std::uint8_t>(height & 0xFF), out[15] = static_cast<std::uint8_t>(height >> 8);
    out[16] = static_cast<std::uint8_t>(alpha ? 32 : 24);
    out[17] = static_cast<std::uint8_t>(0x20 | (alpha ? 8 : 0));
    return out;
}

}  // namespace

std::vector<std::uint8_t> encodeTga(const canvast& canvas)
{
    const std::vector<std::uint8_t> rgba = toRgba(canvas);
    bool opaque = true;
    // Opacity is judged on the rounded bytes, so an alpha of 0.999 counts as opaque and the file
    // drops its alpha channel.
    for (std::size_t i = 3; i < rgba.size(); i += 4) opaque = opaque && rgba[i] == 255;
    std::vector<std::uint8_t> out = tgaHeader(canvas.width, canvas.height, !opaque);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.push_back(rgba[i + 2]);
        out.push_back(rgba[i + 1]);
        out.push_back(rgba[i]);
        if (!opaque) out.push_back(rgba[i + 3]);
    }
    return out;
}

std::vector<std::uint8_t> encodePackedMask(int width, int height, const std::function<float(float, float)>& value)
{
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(std::lround(std::clamp(value((x + 0.5f) / width, (y + 0.5f) / height), 0.0f, 1.0f) * 255));
    // Alpha is always declared here, since the fourth byte carries a mask value. An 8 x 4 mask has
    // 32 values and becomes a file of 8 x 1 pixels.
    std::vector<std::uint8_t> out = tgaHeader(width, height / 4, true);
    // The loader turns a file pixel's blue, green, red, alpha into memory bytes red, green, blue, alpha.
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        // Swapping the first and third value cancels the loader's swap: values 0, 1, 2, 3 are
        // written as 2, 1, 0, 3 and reach memory in order again.
        out.push_back(mask[i + 2]);
        out.push_back(mask[i + 1]);
        out.push_back(mask[i]);
        out.push_back(mask[i + 3]);
    }
    return out;
}

}  // namespace art
