// d3d8.cpp -- the Direct3D 8 renderer's state and table.
#include "render/d3d8/d3d8.h"

#include "render/d3d8/d3d8_local.h"

namespace d3d8 {

statet state;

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

}  // namespace d3d8
