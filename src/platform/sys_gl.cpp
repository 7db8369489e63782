// sys_gl.cpp -- OpenGL contexts on SDL windows.
#include "platform/sys_gl.h"

#include "platform/sys_local.h"

namespace sys {

// Colour, depth and stencil sizes are minimums; the window system picks the closest format it has. A depth of 32 is
// asked as 24, the deepest that common drivers offer.
void applyPixelFormat(const pixelFormatRequestt& request)
{
    const int channel = request.colorBits >= 24 ? 8 : (request.colorBits >= 15 ? 5 : 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    // Nothing off-screen is shown, so there a surface with an alpha channel is safe, and it makes reading a frame back
    // as blue-green-red-alpha a plain copy. On screen a window with alpha could turn see-through.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, sys_isHeadless() && channel == 8 ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depthBits > 24 ? 24 : request.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, request.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (request.flags & pfdDoubleBuffer) ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

}  // namespace sys

hdct sys_getDC(hwndt window)
{
    return window ? &window->dc : nullptr;
}

int sys_choosePixelFormat(hdct dc, const pixelFormatRequestt* request)
{
    return dc && request && (request->flags & pfdSupportOpenGL) && request->pixelType == pfdTypeRGBA ? 1 : 0;
}

bool sys_setPixelFormat(hdct dc, int format, const pixelFormatRequestt* request)
{
    if (!dc || format != 1 || dc->window->hasContext) return false;
    sys::state.pixelFormat = *request;
    sys::applyPixelFormat(*request);
    return true;
}

hglrct sys_createContext(hdct dc)
{
    if (!dc) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(dc->window->sdl);
    if (!context) return nullptr;
    dc->window->hasContext = true;
    return new sysglrct{context};
}

bool sys_makeCurrent(hdct dc, hglrct context)
{
    if (!context) return SDL_GL_MakeCurrent(dc ? dc->window->sdl : nullptr, nullptr) == 0;
    return dc && SDL_GL_MakeCurrent(dc->window->sdl, context->sdl) == 0;
}

bool sys_deleteContext(hglrct context)
{
    if (!context) return false;
    SDL_GL_DeleteContext(context->sdl);
    if (sys::state.window) sys::state.window->hasContext = false;
    delete context.ptr;
    return true;
}

void* sys_getProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

// The frame is flushed first, as a window system's swap does. SDL's offscreen driver draws into an EGL pbuffer,
// whose swap does nothing at all: without the flush, Mesa's software renderer keeps binning every frame into one
// ever-growing batch that it neither draws nor frees until the context is deleted. The flush is looked up through
// SDL, as the renderers own the graphics library's headers.
bool sys_swapBuffers(hdct dc)
{
    if (!dc) return false;
    if (sys::state.presentHook) sys::state.presentHook();
    using flusht = void (*)();
    if (const auto flush = reinterpret_cast<flusht>(SDL_GL_GetProcAddress("glFlush"))) flush();
    SDL_GL_SwapWindow(dc->window->sdl);
    return true;
}
