// renderer_local.h -- what both renderers share: the loading step, the scene camera's angle unit, the movie quads'
// opaque alpha, point-sampled texture levels and the textures whose pixels are all opaque.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct imaget;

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

// The renderer's live textures whose pixels are all opaque, by handle: a movie quad composited at alpha 1 from
// such a texture gives the texture's own colour and needs no blending. noteTexture looks at the picture just
// uploaded as the texture (raw at its power-of-two size); a handle never noted is not opaque.
void noteTexture(std::uint32_t handle, const imaget* uploaded);
bool isOpaque(std::uint32_t handle);
void forgetTexture(std::uint32_t handle);
void forgetAllTextures();

}  // namespace render
