// renderer_local.h -- what both renderers share: the loading step, the scene camera's angle unit, the movie quads'
// opaque alpha, point-sampled texture levels and what a texture's pixels let a quad leave out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace render {

// The step renderer_setLoadingStep chose; does nothing without one.
void loadingStep();

inline constexpr double fovToDegrees = 43.60936687437331;   // the scene's fov unit in degrees of vertical angle

// A movie quad whose colour's alpha is exactly -1.0 (a video surface) is drawn opaque; every other alpha blends.
inline bool opaqueQuad(float alpha) { return std::bit_cast<std::uint32_t>(alpha) == 0xBF800000u; }

// Reduced level k of a w0-wide base picture: its pixel (x, y) is the base's pixel (x * 2^k, y * 2^k), no averaging.
// Writes w x h pixels, rows pitch pixels apart; swapRedBlue exchanges bytes 0 and 2 of each pixel on the way.
void sampleLevel(const std::uint32_t* base, std::int32_t baseWidth, int k, std::int32_t w, std::int32_t h, std::uint32_t* out,
                 std::size_t pitch, bool swapRedBlue);

// What a texture's pixels allow a blended movie quad to leave out without changing a pixel. opaque: every alpha
// is 255, so the quad composited at alpha 1 replaces what is under it and needs no blending. premultiplied: no
// colour byte is above its pixel's alpha, so where the filtered alpha is 0 the colour is black too and the pixel
// adds nothing.
enum class texelst : std::uint8_t { mixed, opaque, premultiplied };

// The kind of count pixels of four bytes, the alpha last.
texelst classifyTexels(const std::uint32_t* pixels, std::size_t count);

// The kinds of the renderer's live textures by handle; mixed for a handle never noted.
void noteTexels(std::uint32_t handle, texelst kind);
texelst texelsOf(std::uint32_t handle);
void forgetTexels(std::uint32_t handle);
void forgetAllTexels();

}  // namespace render
