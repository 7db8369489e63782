// art_scene.cpp -- the pictures of the show's 3D scenes (textures, a reflection map, alpha masks) and the frames
// of its two video clips.
//
// Textures are opaque JPEGs; alpha masks are packed TGAs (encodePackedMask).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "art/art.h"

namespace art {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A reflection map for chrome, seen as a mirrored ball: violet sky fading to a hot horizon above, dark ground with
// bright tiles below, and a few lamps.
canvast drawChrome()
{
    canvast c = makeCanvas(256, 256, {0, 0, 0, 1});
    const colort zenith{0.08f, 0.10f, 0.45f, 1}, horizon{1.0f, 0.62f, 0.30f, 1}, ground{0.22f, 0.18f, 0.32f, 1};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            float u = (x + 0.5f - 128) / 128, v = (128 - y - 0.5f) / 128;
            const float r = std::hypot(u, v);
            if (r > 1) u /= r, v /= r;
            const float nz = std::sqrt(std::max(0.0f, 1 - u * u - v * v));
            const float rx = 2 * nz * u, ry = 2 * nz * v, rz = 2 * nz * nz - 1;   // the view ray (0, 0, -1) reflected
            colort k;
            if (ry >= 0) {
                k = mix(horizon, zenith, std::pow(ry, 0.45f));
                const float band = std::exp(-std::pow((ry - 0.18f) * 14, 2.0f));
                k = mix(k, {1, 0.95f, 0.85f, 1}, band * 0.6f);
            } else {
                const float depth = -ry;
                const float gx = rx / (depth + 0.05f), gz = rz / (depth + 0.05f);
                const bool seam = std::fmod(std::abs(gx) * 2, 1.0f) < 0.08f || std::fmod(std::abs(gz) * 2, 1.0f) < 0.08f;
                k = mix(horizon, ground, std::pow(depth, 0.6f));
                if (seam) k = mix(k, {0.3f, 0.9f, 1, 1}, 0.7f * (1 - depth));
            }
            blendOver(c, x, y, k, 1);
        }
    softSpot(c, 70, 60, 14, {1, 1, 0.9f, 1}, 1.2f, true);
    softSpot(c, 190, 84, 9, {0.8f, 0.9f, 1, 1}, 1.2f, true);
    return c;
}

// Tinted glass: a blue-green gradient with two bright diagonal streaks.
canvast drawGlass()
{
    canvast c = makeCanvas(128, 128, {0, 0, 0, 1});
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float t = (x + y) / 256.0f;
            colort k = mix({0.35f, 0.85f, 1.0f, 1}, {0.55f, 0.35f, 1.0f, 1}, t);
            const float d = static_cast<float>(x - y);
            const float streak = std::exp(-std::pow((d - 20) / 6, 2.0f)) + 0.6f * std::exp(-std::pow((d + 34) / 3, 2.0f));
            k = mix(k, {1, 1, 1, 1}, std::min(1.0f, streak));
            blendOver(c, x, y, k, 1);
        }
    return c;
}

// The glass's opacity: a firm frame, a clear pane, the streaks more opaque.
float glassOpacity(float u, float v)
{
    const float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
    if (edge < 0.05f) return 0.9f;
    const float d = (u - v) * 128;
    const float streak = std::exp(-std::pow((d - 20) / 6, 2.0f)) + 0.6f * std::exp(-std::pow((d + 34) / 3, 2.0f));
    return 0.3f + 0.5f * std::min(1.0f, streak);
}

// Dark metal floor tiles with glowing seams.
canvast drawFloor()
{
    canvast c = makeCanvas(256, 256, {0, 0, 0, 1});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float n = fractalNoise(x / 32.0f, y / 32.0f, 8, 4, 311);
            colort k = {0.10f + 0.08f * n, 0.10f + 0.08f * n, 0.16f + 0.10f * n, 1};
            const int tx = x % 64, ty = y % 64;
            const int seam = std::min(std::min(tx, 63 - tx), std::min(ty, 63 - ty));
            if (seam < 3) k = mix(k, {0.2f, 0.9f, 1, 1}, 1 - seam / 3.0f);
            blendOver(c, x, y, k, 1);
        }
    return c;
}

// A pillar's skin: banded steel with warm light strips, wrapping seamlessly around.
canvast drawPillar()
{
    canvast c = makeCanvas(128, 128, {0, 0, 0, 1});
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float n = fractalNoise(x / 16.0f, y / 64.0f, 8, 3, 77);
            colort k = {0.35f + 0.2f * n, 0.36f + 0.2f * n, 0.42f + 0.2f * n, 1};
            if (y % 32 < 3) k = mix(k, {0.1f, 0.1f, 0.12f, 1}, 0.8f);
            if (x % 32 >= 14 && x % 32 < 18 && y % 32 > 6 && y % 32 < 28) k = mix(k, {1, 0.55f, 0.15f, 1}, 0.9f);
            blendOver(c, x, y, k, 1);
        }
    return c;
}

// Frame i of the ripple clip: rings running outward through a turning palette, with a slow spiral, repeating every
// 90 frames.
canvast drawRipple(int i)
{
    canvast c = makeCanvas(128, 128, {0, 0, 0, 1});
    const float phase = 2 * pi * static_cast<float>(i) / 90;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float dx = (x + 0.5f - 64) / 64, dy = (y + 0.5f - 64) / 64;
            const float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            const float s = 0.5f + 0.25f * std::sin(r * 18 - phase * 3) + 0.25f * std::sin(a * 3 + r * 6 + phase);
            const colort k = {0.5f + 0.5f * std::sin(s * 2 * pi + phase), 0.4f + 0.4f * std::sin(s * 2 * pi + 2.1f),
                              0.6f + 0.4f * std::sin(s * 2 * pi + 4.2f - phase), 1};
            blendOver(c, x, y, k, 1);
        }
    return c;
}

// The ripple screen's outline: a round porthole with a ring cut out near its rim.
float porthole(float u, float v)
{
    const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
    if (r > 0.98f) return 0;
    if (r > 0.80f && r < 0.86f) return 0;
    return 1;
}

// Frame i of the radar clip: rings, a sweep that turns once in four seconds (120 frames) leaving a fading trail,
// and blips that light up as it passes.
canvast drawRadar(int i)
{
    canvast c = makeCanvas(160, 120, {0.0f, 0.06f, 0.03f, 1});
    const float sweep = 2 * pi * static_cast<float>(i) / 120;
    constexpr std::array<std::array<float, 2>, 5> blips = {{{0.5f, 0.3f}, {-0.4f, 0.55f}, {-0.6f, -0.2f}, {0.2f, -0.7f}, {0.75f, -0.35f}}};
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const float dx = (x + 0.5f - 80) / 56, dy = (60 - y - 0.5f) / 56;
            const float r = std::hypot(dx, dy);
            if (r > 1) continue;
            float behind = sweep - std::atan2(dy, dx);
            behind -= 2 * pi * std::floor(behind / (2 * pi));
            float glow = 0.08f + 0.7f * std::exp(-behind * 2.5f);
            if (std::fmod(r * 4, 1.0f) < 0.06f || std::abs(dx) < 0.012f || std::abs(dy) < 0.012f) glow += 0.35f;
            for (const auto& b : blips) {
                float at = sweep - std::atan2(b[1], b[0]);
                at -= 2 * pi * std::floor(at / (2 * pi));
                glow += 2.5f * std::exp(-at * 1.5f) * std::exp(-(std::pow(dx - b[0], 2.0f) + std::pow(dy - b[1], 2.0f)) * 900);
            }
            blendOver(c, x, y, {0.2f * glow, std::min(1.0f, glow), 0.35f * glow, 1}, 1);
        }
    return c;
}

std::string frameName(const char* clip, int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/%03d.png", clip, i);
    return name;
}

}  // namespace

std::vector<picturet> drawSceneArt()
{
    std::vector<picturet> out = {
        {"chrome.jpg", encodeJpeg(drawChrome(), 90)},
        {"glass.jpg", encodeJpeg(drawGlass(), 90)},
        {"glass_mask.tga", encodePackedMask(128, 128, glassOpacity)},
        {"floor.jpg", encodeJpeg(drawFloor(), 88)},
        {"pillar.jpg", encodeJpeg(drawPillar(), 88)},
        {"ripple_mask.tga", encodePackedMask(128, 128, porthole)},
    };
    for (int i = 0; i < rippleFrames; ++i) out.push_back({frameName("ripple", i), encodePng(drawRipple(i))});
    for (int i = 0; i < radarFrames; ++i) out.push_back({frameName("radar", i), encodePng(drawRadar(i))});
    return out;
}

}  // namespace art
