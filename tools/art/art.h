// art.h -- the sample show's pictures, drawn procedurally: canvases, noise, text and the picture files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

// A picture being drawn: premultiplied red, green, blue, alpha in 0..1, top row first.
struct canvast {
    int width = 0, height = 0;
    std::vector<float> px;   // 4 floats a pixel

    float* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4]; }
};

struct colort {
    float r, g, b, a;
};

canvast makeCanvas(int width, int height, colort fill);

// The colour t of the way from a to b.
colort mix(colort a, colort b, float t);

// Lays colour c (not premultiplied) with coverage over the pixel: source over destination.
void blendOver(canvast& canvas, int x, int y, colort c, float coverage);
// Adds colour c scaled by coverage, clamping at 1.
void blendAdd(canvast& canvas, int x, int y, colort c, float coverage);

// A soft round spot: coverage 1 at the centre falling to 0 at radius, shaped by the exponent.
void softSpot(canvast& canvas, float cx, float cy, float radius, colort c, float exponent, bool additive);

// Value noise in 0..1 on a lattice of the given period (tiles seamlessly), and a sum of octaves of it.
float noise(float x, float y, int period, std::uint32_t seed);
float fractalNoise(float x, float y, int period, int octaves, std::uint32_t seed);

// A small deterministic random sequence (xorshift), the same on every machine.
struct randomt {
    std::uint32_t state;
    std::uint32_t next();
    float unit();   // 0..1
};

// The coverage mask of a line of text set in a TrueType font at a pixel size; throws std::runtime_error when the
// font does not load.
struct maskt {
    int width = 0, height = 0;
    std::vector<float> coverage;
};
maskt renderText(const std::string& fontFile, int pixelSize, const std::string& text, int padding);

// Blurs a mask with a box filter of the given radius, three passes (close to a Gaussian).
maskt blur(const maskt& mask, int radius);

// --- Files: 8-bit RGBA, top row first ---

std::vector<std::uint8_t> toRgba(const canvast& canvas);   // premultiplied bytes
std::vector<std::uint8_t> encodePng(const canvast& canvas);
std::vector<std::uint8_t> encodeJpeg(const canvast& canvas, int quality);   // colour only
std::vector<std::uint8_t> encodeTga(const canvast& canvas);                 // 24 bits when opaque, else 32

// An alpha mask for a width x height texture (height a multiple of 4): value(u, v) in 0..1 at each pixel's centre.
// The player reads a mask one byte a texture pixel, in the order the texture's pixels lie in memory, so the file is a
// 32-bit TGA of width x height/4 pixels carrying four mask values in each pixel.
std::vector<std::uint8_t> encodePackedMask(int width, int height, const std::function<float(float, float)>& value);

// --- The show's pictures ---

struct picturet {
    std::string name;   // file name; the extension says the file type
    std::vector<std::uint8_t> bytes;
};

// Draws every picture of the show; fontDir holds the DejaVu fonts.
std::vector<picturet> drawShow(const std::string& fontDir);

// The 3D scenes' textures and masks, and the clips' frames as ripple/NNN.png and radar/NNN.png.
constexpr int rippleFrames = 930, radarFrames = 810;   // each runs through its scene once
std::vector<picturet> drawSceneArt();

}  // namespace art
