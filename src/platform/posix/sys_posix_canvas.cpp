// sys_posix_canvas.cpp -- drawing the dialogs on a 32-bit SDL surface: fills, frames, and text FreeType renders.
#include "platform/posix/sys_posix_local.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <iterator>

namespace {

// Tried in order; the first path that opens is used.
constexpr const char* sansFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "/usr/share/fonts/TTF/DejaVuSans.ttf"};
constexpr const char* monoFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                     "/usr/share/fonts/TTF/DejaVuSansMono.ttf"};

bool loadFont(FT_Library library, const char* const* files, int fileCount, int pixelSize, sys::fontt* font)
{
    FT_Face face = nullptr;
    for (int i = 0; i < fileCount && !face; ++i) {
        if (FT_New_Face(library, files[i], 0, &face) != 0) face = nullptr;
    }
    if (!face) return false;
    // A width of 0 tells FreeType to use the same size as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    // FreeType gives these metrics in 1/64 pixel, so the shift yields whole pixels: 704 becomes
    // 11.
    font->ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    // The descender is negative below the baseline, so subtracting it adds the depth to the
    // height.
    font->height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    // Printable ASCII only; charWidth and drawText show '?' for other characters, apart from the
    // tab.
    for (int c = 32; c < 127; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        sys::glypht& g = font->glyphs[static_cast<std::size_t>(c)];
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.coverage.resize(static_cast<std::size_t>(g.width * g.rows));
        // Rows are copied one by one because the bitmap's pitch may be larger than its width,
        // while coverage is packed without gaps.
        for (int y = 0; y < g.rows; ++y)
            std::memcpy(g.coverage.data() + y * g.width, slot->bitmap.buffer + y * slot->bitmap.pitch, static_cast<std::size_t>(g.width));
    }
    FT_Done_Face(face);
    font->loaded = true;
    return true;
}

void blendPixel(sys::canvast& c, int x, int y, sys::rgbt colour, int alpha)
{
    // This is the sole bounds check before the pixel is addressed, so the clip rectangle must lie
    // within the surface.
    if (x < c.clip.x || y < c.clip.y || x >= c.clip.x + c.clip.w || y >= c.clip.y + c.clip.h || alpha == 0) return;
    // The pitch counts bytes, so the row is stepped on a byte pointer and x is added after the
    // cast, in 32-bit pixels.
    auto* pixel = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(c.surface->pixels) + y * c.surface->pitch) + x;
    std::uint8_t r, g, b;
    SDL_GetRGB(*pixel, c.surface->format, &r, &g, &b);
    // Alpha 255 gives the new colour exactly; going from 100 to 200 at alpha 51 gives 100 + 20 =
    // 120.
    const auto mix = [alpha](int from, int to) { return static_cast<std::uint8_t>(from + (to - from) * alpha / 255); };
    *pixel = SDL_MapRGB(c.surface->format, mix(r, colour.r), mix(g, colour.g), mix(b, colour.b));
}

// A tab reaches to the next stop, eight spaces apart and measured from the start of the text. With
// a space 4 wide, stops are 32 apart, so a tab at x = 40 is 24 wide. The space glyph must have an
// advance.
int charWidth(const sys::fontt& font, char ch, int x)
{
    if (ch == '\t') {
        const int tab = font.glyphs[' '].advance * 8;
        return tab - x % tab;
    }
    // Going through unsigned keeps bytes above 127 from becoming negative indices; they fall to
    // '?'.
    const auto c = static_cast<unsigned char>(ch);
    return font.glyphs[c >= 32 && c < 127 ? c : '?'].advance;
}

}  // namespace

namespace sys {

bool loadFonts(fontt* sans, fontt* mono)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return false;
    const bool fonts = loadFont(library, sansFiles, std::size(sansFiles), 12, sans) &&
                       loadFont(library, monoFiles, std::size(monoFiles), 10, mono);
    // The glyph bitmaps were copied into the fonts, so the library can go whether or not loading
    // succeeded.
    FT_Done_FreeType(library);
    return fonts;
}

void fill(canvast& c, int x, int y, int w, int h, rgbt colour)
{
    SDL_Rect r{x, y, w, h};
    SDL_IntersectRect(&r, &c.clip, &r);
    SDL_FillRect(c.surface, &r, SDL_MapRGB(c.surface->format, colour.r, colour.g, colour.b));
}

int textWidth(const fontt& font, const char* text, std::size_t length)
{
    int width = 0;
    // The running width is passed on because a tab's width depends on where it starts.
    for (std::size_t i = 0; i < length; ++i) width += charWidth(font, text[i], width);
    return width;
}

void drawText(canvast& c, const fontt& font, int x, int y, const char* text, std::size_t length, rgbt colour)
{
    int pen = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch != '\t') {
            const glypht& g = font.glyphs[ch >= 32 && ch < 127 ? ch : '?'];
            // The y passed in is the top of the line: the ascent leads down to the baseline, and
            // the glyph's top is measured up from there.
            const int gx = x + pen + g.left, gy = y + font.ascent - g.top;
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col) blendPixel(c, gx + col, gy + row, colour, g.coverage[static_cast<std::size_t>(row * g.width + col)]);
        }
        pen += charWidth(font, text[i], pen);
    }
}

void drawWrapped(canvast& c, const fontt& font, int x, int y, int width, const char* text, rgbt colour)
{
    const std::size_t length = std::strlen(text);
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start, lastBreak = start;
        // Measures the whole line again for each added character, which keeps tab widths right.
        while (end < length && textWidth(font, text + start, end - start + 1) <= width) {
            ++end;
            if (end == length || text[end] == ' ') lastBreak = end;
        }
        // Stopped by the width, the line goes back to the last space it passed; a word longer than
        // the line is cut where it stopped fitting.
        if (end < length && lastBreak > start) end = lastBreak;
        // Takes at least one character, even if it is wider than the line, so that the loop
        // advances.
        if (end == start) end = start + 1;
        drawText(c, font, x, y, text + start, end - start, colour);
        y += font.height;
        start = end;
        while (start < length && text[start] == ' ') ++start;
    }
}

void frame(canvast& c, int x, int y, int w, int h, rgbt topLeft, rgbt bottomRight)
{
    fill(c, x, y, w, 1, topLeft);
    fill(c, x, y, 1, h, topLeft);
    // Drawn after the top and left edges, so the top right and bottom left corners get the
    // bottomRight colour.
    fill(c, x, y + h - 1, w, 1, bottomRight);
    fill(c, x + w - 1, y, 1, h, bottomRight);
}

}  // namespace sys
