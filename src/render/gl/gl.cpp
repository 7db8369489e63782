// gl.cpp -- the OpenGL renderer's state and table.
#include "render/gl/gl.h"

#include "render/gl/gl_local.h"

namespace gl {

// Double-buffered RGBA with a 32-bit depth and a 1-bit stencil buffer; k3d_Init sets the colour bits.
statet state = {.dc = {}, .rc = {}, .referenceWidth = 0, .referenceHeight = 0, .currentWidth = 0, .currentHeight = 0,
                .pfd = {pfdDoubleBuffer | pfdSupportOpenGL, pfdTypeRGBA, 32, 32, 1}};

namespace {

constinit renderert table = {
    .initSystem = k3d_Init,
    .Close = k3d_Close,
    .Resize = k3d_Resize,
    .RenderObject = k3d_RenderObject,
    .addObject = k3d_addObject,
    .AddTexture = k3d_AddTexture,
    .DeleteTexture = k3d_DeleteTexture,
    .SetCamera = k3d_SetCamera,
    .GetCameraMatrix = k3d_GetCameraMatrix,
    .GetBuffer = k3d_GetBuffer,
    .ShowBuffer = k3d_ShowBuffer,
    .ClearBuffer = k3d_ClearBuffer,
    .ClearZBuffer = k3d_ClearZBuffer,
    .RenderImage = k3d_RenderImage,
    .SetLight = k3d_SetLight,
    .renderQuad = k3d_renderQuad,
    .setViewport = k3d_setViewport,
    .resetViewport = k3d_resetViewport,
    .QueryRenderer = k3d_QueryRenderer,
};

}  // namespace

renderert* getInterface() { return &table; }

}  // namespace gl
