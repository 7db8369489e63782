// art_pictures.cpp -- the sample show's pictures: what each looks like and which encoding its content suits.
//
// Pictures with alpha are stored premultiplied, because the player draws an opaque-coloured layer as
// premultiplied colour over the frame and a translucent one by adding it.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "art/art.h"

namespace art {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A night sky: a vertical gradient from deep blue to violet near the horizon, with stars of a few sizes.
canvast drawSky()
{
    canvast c = makeCanvas(512, 256, {0, 0, 0, 1});
    for (int y = 0; y < c.height; ++y) {
        const colort row = mix({0.01f, 0.02f, 0.10f, 1}, {0.30f, 0.08f, 0.35f, 1}, std::pow(y / 255.0f, 1.6f));
        for (int x = 0; x < c.width; ++x) blendOver(c, x, y, row, 1);
    }
    randomt random{0x4B414C49u};
    for (int i = 0; i < 260; ++i) {
        const float x = random.unit() * 512, y = random.unit() * 256, size = 0.6f + 2.0f * std::pow(random.unit(), 4.0f);
        const float warm = random.unit();
        softSpot(c, x, y, size + 0.8f, {0.8f + 0.2f * warm, 0.85f, 1.0f - 0.3f * warm, 1}, 1.5f, true);
    }
    return c;
}

// The classic plasma: sums of sines through a palette, seamless over 256 pixels.
canvast drawPlasma()
{
    canvast c = makeCanvas(256, 256, {0, 0, 0, 1});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float u = x * 2 * pi / 256, v = y * 2 * pi / 256;
            const float s = (std::sin(u * 2) + std::sin(v * 3 + u) + std::sin((u + v) * 1) + std::sin(std::sin(u) * 3 + v * 2)) / 8 + 0.5f;
            const colort k = {0.5f + 0.5f * std::sin(s * 2 * pi), 0.25f + 0.25f * std::sin(s * 2 * pi + 2.1f),
                              0.55f + 0.45f * std::sin(s * 2 * pi + 4.2f), 1};
            blendOver(c, x, y, k, 1);
        }
    return c;
}

// Clouds of fractal noise in teal and magenta with soft transparent holes.
canvast drawNebula()
{
    canvast c = makeCanvas(256, 256, {0, 0, 0, 0});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float n = fractalNoise(x / 32.0f, y / 32.0f, 8, 5, 17);
            const float m = fractalNoise(x / 64.0f, y / 64.0f, 4, 3, 91);
            const float density = std::clamp((n - 0.38f) * 2.6f, 0.0f, 1.0f);
            const colort k = mix({0.1f, 0.8f, 0.85f, 1}, {0.95f, 0.2f, 0.7f, 1}, m);
            blendOver(c, x, y, {k.r, k.g, k.b, 1}, density * density);
        }
    return c;
}

canvast drawGlow(int size, colort core, colort edge)
{
    canvast c = makeCanvas(size, size, {0, 0, 0, 0});
    const float half = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x + 0.5f - half, y + 0.5f - half) / half;
            if (d >= 1) continue;
            const float a = std::pow(1 - d, 2.2f);
            blendOver(c, x, y, mix(edge, core, a), a);
        }
    return c;
}

// A four-pointed sparkle: two thin crossing rays and a small core.
canvast drawStar()
{
    canvast c = makeCanvas(32, 32, {0, 0, 0, 0});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = std::abs(x + 0.5f - 16) / 16, dy = std::abs(y + 0.5f - 16) / 16;
            const float ray = std::max(std::max(0.0f, 1 - dx) * std::exp(-dy * 40), std::max(0.0f, 1 - dy) * std::exp(-dx * 40));
            const float core = std::exp(-(dx * dx + dy * dy) * 30);
            blendAdd(c, x, y, {1, 0.95f, 0.8f, 1}, std::min(1.0f, ray + core));
        }
    return c;
}

// Text in a vertical gradient with a soft dark shadow below, all premultiplied.
canvast drawTitle(const std::string& font, int size, const std::string& text, colort top, colort bottom, bool shadow)
{
    const int pad = shadow ? size / 6 : 2;
    const maskt mask = renderText(font, size, text, pad);
    canvast c = makeCanvas(mask.width, mask.height, {0, 0, 0, 0});
    if (shadow) {
        const maskt soft = blur(mask, std::max(1, size / 20));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) blendOver(c, x, y, {0, 0, 0.05f, 0.9f}, soft.coverage[static_cast<std::size_t>(y * c.width + x)]);
    }
    for (int y = 0; y < c.height; ++y) {
        const colort k = mix(top, bottom, static_cast<float>(y) / static_cast<float>(c.height));
        for (int x = 0; x < c.width; ++x) blendOver(c, x, y, k, mask.coverage[static_cast<std::size_t>(y * c.width + x)]);
    }
    return c;
}

// Flat shapes in four colours on dark blue, hard edges: a picture for a colour table.
canvast drawShapes()
{
    canvast c = makeCanvas(128, 128, {0.05f, 0.05f, 0.2f, 1});
    const colort colours[] = {{1, 0.8f, 0.1f, 1}, {0.9f, 0.2f, 0.3f, 1}, {0.2f, 0.8f, 0.6f, 1}};
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            if (std::hypot(fx - 40, fy - 40) < 28) blendOver(c, x, y, colours[0], 1);
            if (std::abs(fx - 92) + std::abs(fy - 88) < 30) blendOver(c, x, y, colours[1], 1);
            if (fy > 70 && fy < 118 && fx > 12 && fx < 60 && fy - 70 > std::abs(fx - 36) * 2) blendOver(c, x, y, colours[2], 1);
            if ((x / 8 + y / 8) % 2 == 0 && x >= 80 && y < 40 && x < 120 && y >= 8) blendOver(c, x, y, colours[2], 1);
        }
    return c;
}

// Colour bars whose every colour is exact in 5-6-5: red and blue steps of 8, green steps of 4.
canvast drawStripes()
{
    canvast c = makeCanvas(256, 16, {0, 0, 0, 1});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x) {
            const int band = x / 32;
            const int r = (band * 37 % 32) * 8, g = (x % 64) * 4, b = (31 - band * 4) * 8;
            const float shade = y < 2 || y > 13 ? 0.5f : 1.0f;
            const int rs = static_cast<int>(r * shade) & 0xF8, gs = static_cast<int>(g * shade) & 0xFC, bs = static_cast<int>(b * shade) & 0xF8;
            float* p = c.at(x, y);
            p[0] = rs / 255.0f, p[1] = gs / 255.0f, p[2] = bs / 255.0f, p[3] = 1;
        }
    return c;
}

// Thin bright lines on transparent, for a scrolling floor.
canvast drawGrid()
{
    canvast c = makeCanvas(128, 128, {0, 0, 0, 0});
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (x % 32 < 2 || y % 32 < 2) blendOver(c, x, y, {0.3f, 0.9f, 1, 1}, 0.8f);
    return c;
}

// The loading spinner's dot.
canvast drawDot()
{
    canvast c = makeCanvas(16, 16, {0, 0, 0, 0});
    softSpot(c, 8, 8, 7.5f, {1, 0.85f, 0.4f, 1}, 0.7f, false);
    return c;
}

}  // namespace

std::vector<picturet> drawShow(const std::string& fontDir)
{
    const std::string bold = fontDir + "/DejaVuSans-Bold.ttf", plain = fontDir + "/DejaVuSans.ttf";
    const std::string serif = fontDir + "/DejaVuSerif-Bold.ttf";
    std::vector<picturet> pictures = {
        {"sky.jpg", encodeJpeg(drawSky(), 88)},
        {"plasma.jpg", encodeJpeg(drawPlasma(), 85)},
        {"nebula.png", encodePng(drawNebula())},
        {"glow.png", encodePng(drawGlow(64, {1, 1, 1, 1}, {0.4f, 0.6f, 1, 1}))},
        {"glow_warm.png", encodePng(drawGlow(64, {1, 0.9f, 0.6f, 1}, {1, 0.3f, 0.1f, 1}))},
        {"star.png", encodePng(drawStar())},
        {"logo.png", encodePng(drawTitle(serif, 96, "KALINDOR", {1, 0.9f, 0.5f, 1}, {0.95f, 0.4f, 0.1f, 1}, true))},
        {"presents.png", encodePng(drawTitle(bold, 28, "QUAVER PRESENTS", {1, 1, 1, 1}, {1, 1, 1, 1}, false))},
        {"credits.png", encodePng(drawTitle(plain, 32, "Quaver demo system v0.98", {1, 1, 1, 1}, {1, 1, 1, 1}, false))},
        {"loading.png", encodePng(drawTitle(bold, 20, "LOADING", {1, 0.85f, 0.4f, 1}, {1, 0.85f, 0.4f, 1}, false))},
        {"shapes.tga", encodeTga(drawShapes())},
        {"stripes.png", encodePng(drawStripes())},
        {"grid.png", encodePng(drawGrid())},
        {"dot.png", encodePng(drawDot())},
    };
    for (picturet& p : drawSceneArt()) pictures.push_back(std::move(p));
    return pictures;
}

}  // namespace art
