// renderer_local.h -- what both renderers share: the loading step, the scene camera's angle unit, the movie quads'
// opaque alpha and point-sampled texture levels.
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

}  // namespace render
