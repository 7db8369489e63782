// gl.cpp -- the OpenGL renderer's state and table.
#include "render/gl/gl.h"

#include "render/gl/gl_local.h"

namespace gl {

// Double-buffered RGBA with a 32-bit depth and a 1-bit stencil buffer; k3d_Init sets the colour bits.
statet state = {.dc = {}, .rc = {}, .referenceWidth = 0, .referenceHeight = 0, .currentWidth = 0, .currentHeight = 0,
                .pfd = {pfdDoubleBuffer | pfdSupportOpenGL, pfdTypeRGBA, 32, 32, 1}};

namespace {

constinit renderert table = {RENDERER_SLOTS(RENDERER_ENTRY)};

}  // namespace

renderert* getInterface() { return &table; }

}  // namespace gl
