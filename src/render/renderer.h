// renderer.h -- the renderer interface: the one table through which everything reaches the graphics system.
//
// All 2D positions are in a 640 x 480 reference frame, x to the right, y downwards from the top-left corner,
// whatever the window's real size. Matrices are 16 floats in OpenGL element order.
#pragma once

#include <cstdint>

#include "platform/sys_window.h"

struct nodet;
struct scenet;
struct imaget;
struct camerat;
struct lightt;
struct quadt;

struct renderert {
    // Opens the renderer on the window with the reference size (always 640 x 480); 0 = failure.
    hdct (*initSystem)(hwndt window, std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t fullScreen);
    void (*Close)();
    void (*Resize)(std::int32_t width, std::int32_t height);   // the window's client size; also before initSystem
    void (*RenderObject)(nodet* node, scenet* scene);
    void (*addObject)(nodet* node);                            // once per mesh node when a scene is set up
    void (*AddTexture)(imaget* image, std::int32_t mipmap);    // fills image->texture; mipmap 1 for scene textures
    void (*DeleteTexture)(imaget* image);
    void (*SetCamera)(camerat* camera);                        // before SetLight and RenderObject in a frame
    void (*GetCameraMatrix)(float* m);                         // the view matrix of the last SetCamera
    // Copies a w x h rectangle, bottom row first, x and y from the window's bottom-left, as blue-green-red-alpha.
    void (*GetBuffer)(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* destination);
    std::int32_t (*ShowBuffer)();                              // present the frame
    void (*ClearBuffer)();                                     // colour to black; first call of every frame
    void (*ClearZBuffer)();
    void (*RenderImage)(float x, float y, float w, float h, float alpha, imaget* image);
    void (*SetLight)(lightt* light, std::int32_t n);           // light n of 0-7 on; (null, -1): all and lighting off
    void (*renderQuad)(quadt* quad);
    void (*setViewport)(float x, float y, float w, float h);   // a rectangle of the reference frame
    void (*resetViewport)();                                   // the whole window
    const char* (*QueryRenderer)();                            // the renderer's banner
};

// Stores the OpenGL table for kind 32 and the Direct3D 8 table for kind 16 in *out; leaves it for any other kind.
void k3d_loadRenderer(std::int32_t kind, renderert** out);
void k3d_closeRenderer();

// The loading animation's step, which the OpenGL renderer runs for every texture it makes, after preparing the
// picture and before creating the texture; the player hands over its loading step. Null runs none.
void renderer_setLoadingStep(void (*step)());

// Gives up what the renderer in the registry keeps for every mesh announced so far, for a run that sets every scene
// up again (--watch loading the whole show anew): a mesh announced before must not be drawn afterwards.
void renderer_releaseObjects();

// The kind of the renderer a command line names: "gl" 32, "d3d8" 16; 0 for any other name.
std::int32_t renderer_kindNamed(const char* name);
