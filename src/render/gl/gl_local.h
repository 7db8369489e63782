// gl_local.h -- the OpenGL renderer's operations and state, shared by its files.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "platform/sys_gl.h"
#include "render/renderer.h"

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

hdct k3d_Init(hwndt window, std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t fullScreen);
void k3d_Close();
void k3d_Resize(std::int32_t width, std::int32_t height);
void k3d_GetBuffer(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* destination);
std::int32_t k3d_ShowBuffer();
void k3d_ClearBuffer();
void k3d_ClearZBuffer();
void k3d_setViewport(float x, float y, float w, float h);
void k3d_resetViewport();
const char* k3d_QueryRenderer();

// Drawing: textures (gl_texture.cpp), camera and lights (gl_camera.cpp), meshes (gl_object.cpp), screen rectangles
// and movie quads (gl_image.cpp).
void k3d_AddTexture(imaget* image, std::int32_t mipmap);
void k3d_DeleteTexture(imaget* image);
void k3d_SetCamera(camerat* camera);
void k3d_GetCameraMatrix(float* m);
void k3d_SetLight(lightt* light, std::int32_t n);
void k3d_RenderObject(nodet* node, scenet* scene);
void k3d_addObject(nodet* node);
void k3d_RenderImage(float x, float y, float w, float h, float alpha, imaget* image);
void k3d_renderQuad(quadt* quad);

}  // namespace gl
