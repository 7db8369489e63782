// menu_art.h -- the start-up menu's three pictures, drawn from code: the panel with its labels, and the two
// highlights that mark the chosen display.
#pragma once

#include <cstdint>
#include <vector>

namespace menuart {

struct picturet {
    int width, height;
    std::vector<std::uint32_t> pixels;   // 0xAARRGGBB, top row first
};

inline constexpr std::uint32_t labelColour = 0xFFE8F0FFu;   // the four click labels, drawn in this colour only

picturet drawMainNav();              // 107 x 140: panel, title, labels full screen, window, leave, start
picturet drawNav(bool fullscreen);   // 48 x 20: the highlight of the chosen label (nav_2: full screen, nav_1: window)

// An uncompressed 32-bit TGA, bottom row first, with 8 alpha bits.
std::vector<std::uint8_t> encodeTga(const picturet& picture);

}  // namespace menuart
