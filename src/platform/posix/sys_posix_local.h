// sys_posix_local.h -- what the POSIX half's dialog files share: drawing on a 32-bit SDL surface.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sys_local.h"

namespace sys {

// --- Drawing the dialogs on a 32-bit surface (sys_posix_canvas.cpp) ---

struct glypht {
    int width, rows, left, top, advance;   // pixels; top counts up from the baseline
    std::vector<std::uint8_t> coverage;    // width x rows, 0-255
};

struct fontt {
    std::array<glypht, 128> glyphs;        // printable ASCII; others draw as '?'
    int ascent, height;
    bool loaded;
};

struct rgbt {
    std::uint8_t r, g, b;
};

struct canvast {
    SDL_Surface* surface;
    SDL_Rect clip;                         // nothing is drawn outside it
};

// The dialogs' proportional font at 12 pixels and fixed-pitch one at 10 (DejaVu); false when either is missing.
bool loadFonts(fontt* sans, fontt* mono);
void fill(canvast& c, int x, int y, int w, int h, rgbt colour);
// A one-pixel frame: top and left edges in one colour, bottom and right in the other.
void frame(canvast& c, int x, int y, int w, int h, rgbt topLeft, rgbt bottomRight);
int textWidth(const fontt& font, const char* text, std::size_t length);   // tabs stop every 8 blanks
// Text with its top at y, blended onto the surface by the glyphs' coverage.
void drawText(canvast& c, const fontt& font, int x, int y, const char* text, std::size_t length, rgbt colour);
// Text broken at blanks into lines no wider than width.
void drawWrapped(canvast& c, const fontt& font, int x, int y, int width, const char* text, rgbt colour);

}  // namespace sys
