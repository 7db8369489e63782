// quad.h -- the textured quadrilateral the movie player hands to the renderer's renderQuad.
#pragma once

#include <cstdint>

#include "math/math_records.h"

// Corners in the 640 x 480 reference frame. The colour's alpha picks the blending: exactly -1.0 opaque, 1.0 the
// picture composited as premultiplied colour, anything else the picture scaled by alpha and added.
struct quadt {
    pointt points[4];         // corners in drawing order; z is not used
    float texCoords[4][2];    // u, v of each corner
    std::uint32_t texture;    // renderer texture handle, from imaget.texture
    float color[4];           // red, green, blue, alpha
};
