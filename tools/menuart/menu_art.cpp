// menu_art.cpp -- draws the start-up menu's pictures with a small pixel font, integer arithmetic only, so every
// run gives the same bytes.
//
// The menu draws main_nav at its top-left corner and the chosen nav picture 10 pixels from the left with its bottom
// row 50 pixels above the window's bottom (client rows 70 to 89). Its click regions, strictly inside, are: full
// screen x 10-58, y 73-83; window x 10-58, y 84-92; leave x 10-29, y 113-123; start x 10-38, y 129-139.
#include "menuart/menu_art.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace menuart {
namespace {

constexpr int menuWidth = 107, menuHeight = 140;

struct glypht {
    char c;
    const char* rows[5];   // '#' is ink; every row as wide as the glyph
};

// A 5-pixel-high font; lower case is drawn as small capitals.
constexpr glypht font[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},       {'C', {"###", "#..", "#..", "#..", "###"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},       {'E', {"###", "#..", "##.", "#..", "###"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},       {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},       {'L', {"#.", "#.", "#.", "#.", "##"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}}, {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {"###", "#.#", "#.#", "#.#", "###"}},       {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {"###", "#.#", "#.#", "###", "..#"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},       {'S', {"###", "#..", "###", "..#", "###"}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},       {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},       {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},       {' ', {"..", "..", "..", "..", ".."}},
};

const glypht* glyph(char c)
{
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& g : font)
        if (g.c == c) return &g;
    return nullptr;
}

int textWidth(std::string_view text, int scale)
{
    int width = 0;
    for (const char c : text)
        if (const glypht* g = glyph(c)) width += (static_cast<int>(std::strlen(g->rows[0])) + 1) * scale;
    return width ? width - scale : 0;
}

std::uint32_t& at(picturet& p, int x, int y) { return p.pixels[static_cast<std::size_t>(y * p.width + x)]; }

// Source-over of a colour with its own alpha onto the picture (straight alpha).
void put(picturet& p, int x, int y, std::uint32_t colour)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    const std::uint32_t d = at(p, x, y), sa = colour >> 24, da = d >> 24;
    const std::uint32_t oa = sa + da * (255 - sa) / 255;
    if (oa == 0) return;
    std::uint32_t out = oa << 24;
    for (int k = 0; k < 24; k += 8) {
        const std::uint32_t sc = (colour >> k) & 0xFF, dc = (d >> k) & 0xFF;
        out |= ((sc * sa + dc * da * (255 - sa) / 255) / oa) << k;
    }
    at(p, x, y) = out;
}

void text(picturet& p, int x, int y, std::string_view s, std::uint32_t colour, int scale = 1)
{
    for (const char c : s) {
        const glypht* g = glyph(c);
        if (!g) continue;
        const int w = static_cast<int>(std::strlen(g->rows[0]));
        for (int r = 0; r < 5; ++r)
            for (int i = 0; i < w; ++i)
                if (g->rows[r][i] == '#')
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) at(p, x + i * scale + dx, y + r * scale + dy) = colour;
        x += (w + 1) * scale;
    }
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int t, int range)   // a to b as t goes 0 to range
{
    std::uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        const int ca = static_cast<int>((a >> k) & 0xFF), cb = static_cast<int>((b >> k) & 0xFF);
        out |= static_cast<std::uint32_t>(ca + (cb - ca) * t / range) << k;
    }
    return out;
}

// Coverage (0 to 16) of the pixel (x, y) by a rectangle with corners rounded to radius r, from a 4 x 4 grid of samples.
int roundedCoverage(int x, int y, int width, int height, int r)
{
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const int px = x * 8 + sx * 2 + 1, py = y * 8 + sy * 2 + 1;   // sample in eighths of a pixel
            const int cx = std::clamp(px, r * 8, (width - r) * 8), cy = std::clamp(py, r * 8, (height - r) * 8);
            const int dx = px - cx, dy = py - cy;
            if (dx * dx + dy * dy <= r * r * 64) ++inside;
        }
    return inside;
}

}  // namespace

picturet drawMainNav()
{
    picturet p{menuWidth, menuHeight, std::vector<std::uint32_t>(menuWidth * menuHeight, 0)};
    constexpr int radius = 12;
    for (int y = 0; y < menuHeight; ++y)
        for (int x = 0; x < menuWidth; ++x) {
            const int cover = roundedCoverage(x, y, menuWidth, menuHeight, radius);
            if (!cover) continue;
            const int border = cover < 16 || roundedCoverage(x - 1, y, menuWidth, menuHeight, radius) < 16 ||
                               roundedCoverage(x + 1, y, menuWidth, menuHeight, radius) < 16 ||
                               roundedCoverage(x, y - 1, menuWidth, menuHeight, radius) < 16 ||
                               roundedCoverage(x, y + 1, menuWidth, menuHeight, radius) < 16;
            const std::uint32_t fill = mix(0xE0243458u, 0xE80C1220u, y, menuHeight - 1);   // deep blue, darker down
            const std::uint32_t colour = border ? 0xFF7898D0u : fill;
            const std::uint32_t alpha = (colour >> 24) * static_cast<std::uint32_t>(cover) / 16;
            at(p, x, y) = (colour & 0x00FFFFFFu) | alpha << 24;
        }
    // Title and subtitle.
    const int titleWidth = textWidth("KALINDOR", 2);
    text(p, (menuWidth - titleWidth) / 2 + 1, 15, "KALINDOR", 0xFF10182Cu, 2);   // drop shadow
    text(p, (menuWidth - titleWidth) / 2, 14, "KALINDOR", 0xFFFFE6A0u, 2);
    text(p, (menuWidth - textWidth("quaver demo system", 1)) / 2, 30, "quaver demo system", 0xFF8CA0C8u);
    for (int x = 14; x < menuWidth - 14; ++x) put(p, x, 44, 0x807898D0u);
    text(p, 12, 58, "display", 0xFF8CA0C8u);
    for (int x = 14; x < menuWidth - 14; ++x) put(p, x, 104, 0x807898D0u);
    // The click labels: each strictly inside its region.
    text(p, 16, 76, "full screen", labelColour);
    text(p, 16, 85, "window", labelColour);
    text(p, 11, 116, "leave", labelColour);
    text(p, 12, 132, "start", labelColour);
    return p;
}

picturet drawNav(bool fullscreen)
{
    picturet p{48, 20, std::vector<std::uint32_t>(48 * 20, 0)};
    // Client rows 70-89 hold this picture: full screen's region rows 74-82 are its rows 4-12, window's 85-89 its 15-19.
    const int top = fullscreen ? 4 : 15, bottom = fullscreen ? 12 : 19;
    for (int y = top; y <= bottom; ++y)
        for (int x = 1; x < 47; ++x) {
            const int edge = std::min({x - 1, 46 - x, 6});   // fades in over the first and last 6 columns
            put(p, x, y, (static_cast<std::uint32_t>(24 + edge * 10) << 24) | 0x5A8CFFu);
        }
    const int mid = fullscreen ? 8 : 17;   // a small arrow before the label
    for (int d = 0; d < 3; ++d)
        for (int y = mid - (2 - d); y <= mid + (2 - d); ++y) at(p, 2 + d, y) = 0xFFFFE6A0u;
    return p;
}

std::vector<std::uint8_t> encodeTga(const picturet& picture)
{
    std::vector<std::uint8_t> file(18, 0);
    file[2] = 2;   // uncompressed true colour
    file[12] = static_cast<std::uint8_t>(picture.width), file[13] = static_cast<std::uint8_t>(picture.width >> 8);
    file[14] = static_cast<std::uint8_t>(picture.height), file[15] = static_cast<std::uint8_t>(picture.height >> 8);
    file[16] = 32;
    file[17] = 8;   // 8 alpha bits, bottom row first
    file.reserve(18 + picture.pixels.size() * 4);
    for (int y = picture.height - 1; y >= 0; --y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            for (int k = 0; k < 32; k += 8) file.push_back(static_cast<std::uint8_t>(p >> k));   // blue, green, red, alpha
        }
    return file;
}

}  // namespace menuart
