// gl_local.h -- the OpenGL renderer's operations and state, shared by its files.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>   // GL_BGRA: past version 1.1, which is all some systems' gl.h carries

#include <cstdint>

#include "platform/sys_gl.h"
#include "render/renderer_slots.h"

namespace gl {

struct statet {
    hdct dc;                        // the window's device context, from k3d_Init
    hglrct rc;                      // the rendering context
    std::int32_t referenceWidth;    // the size given to k3d_Init (640 x 480)
    std::int32_t referenceHeight;
    std::int32_t currentWidth;      // the last size given to k3d_Resize
    std::int32_t currentHeight;
    pixelFormatRequestt pfd;        // colour bits from the last k3d_Init
};

extern statet state;

// The table's functions: set-up, viewport, clears and presenting (gl_setup.cpp), textures (gl_texture.cpp), camera
// and lights (gl_camera.cpp), meshes (gl_object.cpp), screen rectangles and movie quads (gl_image.cpp).
RENDERER_SLOTS(RENDERER_DECLARE)

}  // namespace gl
