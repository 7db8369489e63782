// main_overlay.cpp -- where the show is, for authors: the music time, the scene, its movie frame and the frames per
// second, written in a small built-in font over a corner of the picture and in the window's title (T switches both).
#include "player/main_local.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/showclock.h"
#include "image/image.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "video/video.h"

namespace {

script::statet& state = script::state;

// The overlay's letters: 5 x 7 pixels, one byte a row from the top, bit 4 the leftmost pixel. The text uses no
// others; a letter missing here would be left blank.
struct glypht {
    char letter;
    std::uint8_t rows[7];
};
constexpr glypht glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}}, {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}}, {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}}, {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
};

constexpr int cellWidth = 6;                             // a letter and the gap after it
constexpr int pictureWidth = 512, pictureHeight = 16;    // powers of two: the texture upload keeps them as they are
constexpr int pad = 4;                                   // pixels around the text, in its box
constexpr float corner = 4.0f;                           // the box's place in the 640 x 480 reference frame
constexpr std::uint8_t boxAlpha = 176;                   // the box darkens the picture under it
constexpr double titleInterval = 0.25;                   // seconds of real time between titles while playing

struct overlayt {
    bool shown;
    std::array<std::uint8_t, pictureWidth * pictureHeight * 4> pixels;   // red, green, blue, alpha; top row first
    double secondStart;   // real time the second being counted began
    int framesCounted;    // in it
    int fps;              // of the last whole second
    char title[128];      // the window's title as set last
    double titleSet;      // real time it was set
};
overlayt overlay;

const glypht* glyphOf(char letter)
{
    for (const glypht& g : glyphs)
        if (g.letter == letter) return &g;
    return nullptr;
}

void setPixel(int x, int y, std::uint8_t grey, std::uint8_t alpha)
{
    std::uint8_t* p = overlay.pixels.data() + (static_cast<std::size_t>(y) * pictureWidth + static_cast<std::size_t>(x)) * 4;
    p[0] = p[1] = p[2] = grey;
    p[3] = alpha;
}

// The text in white on its box; the rest of the picture transparent.
void paint(const char* text)
{
    overlay.pixels.fill(0);
    const int length = static_cast<int>(std::strlen(text));
    const int boxWidth = std::min(pictureWidth, length * cellWidth - 1 + 2 * pad);
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < boxWidth; ++x) setPixel(x, y, 0, boxAlpha);
    for (int i = 0; i < length; ++i) {
        const glypht* g = glyphOf(text[i]);
        for (int row = 0; g && row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                const int x = pad + i * cellWidth + column;
                if ((g->rows[row] >> (4 - column) & 1) && x < pictureWidth) setPixel(x, pad + row, 255, 255);
            }
    }
}

// "01:23.45  scene 2  frame 310  60 fps", and "  paused" while paused.
void describe(char* text, std::size_t size)
{
    const auto time = static_cast<long long>(script::hundredths(state.registry->ssab->getStreamTime(state.soundStream)));
    std::snprintf(text, size, "%02lld:%02lld.%02lld  scene %d  frame %d  %d fps%s", time / 6000, time / 100 % 60, time % 100,
                  state.scene, static_cast<int>(showclock::movieFrame(showclock::now())), overlay.fps,
                  state.paused ? "  paused" : "");
}

// "KALINDOR" and the text, now when asked (paused, or the overlay switched off); while playing the text changes
// every frame, and the title follows it only every titleInterval.
void setTitle(const char* text, bool now)
{
    char title[sizeof overlay.title] = "KALINDOR";
    if (text) std::snprintf(title, sizeof title, "KALINDOR  %s", text);
    const double real = sys_getRealTime();
    if (std::strcmp(title, overlay.title) == 0 || (!now && real - overlay.titleSet < titleInterval)) return;
    std::memcpy(overlay.title, title, sizeof title);
    overlay.titleSet = real;
    state.registry->video->setCaption(title);
}

void countFrame()
{
    const double real = sys_getRealTime();
    if (overlay.secondStart == 0.0) overlay.secondStart = real;
    ++overlay.framesCounted;
    if (real - overlay.secondStart < 1.0) return;
    overlay.fps = static_cast<int>(overlay.framesCounted / (real - overlay.secondStart) + 0.5);
    overlay.framesCounted = 0;
    overlay.secondStart = real;
}

}  // namespace

void script::switchOverlay()
{
    overlay.shown = !overlay.shown;
    if (!overlay.shown) setTitle(nullptr, true);
}

void script::overlayStep()
{
    countFrame();
    if (!overlay.shown) return;
    char text[96];
    describe(text, sizeof text);
    paint(text);
    imaget picture{};
    picture.width = pictureWidth;
    picture.height = pictureHeight;
    picture.raw = overlay.pixels.data();
    renderert* renderer = state.registry->renderer;
    renderer->AddTexture(&picture, 0);
    renderer->RenderImage(corner, corner, pictureWidth, pictureHeight, 1.0f, &picture);
    renderer->DeleteTexture(&picture);
    setTitle(text, state.paused);
}
