// gl_setup.cpp -- opening, sizing, clearing and presenting the OpenGL surface.
#include "render/gl/gl_local.h"

#include <GL/glu.h>

#include "render/renderer_local.h"

namespace gl {

namespace {
// Opens the OpenGL context on a window and keeps its sizes in the shared state. k3d_Init has to
// come before the calls that draw, clear or read, while k3d_Resize may come earlier and then only
// records the size. The viewport functions scale from the reference size to that recorded size.
const char banner[] = "K3D OpenGL Renderer v0.02.";
}

hdct k3d_Init(hwndt window, std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t)
{
    state.dc = sys_getDC(window);
    state.pfd.colorBits = static_cast<std::uint8_t>(bpp);
    // The pixel format goes onto the device context first, because the context created next takes
    // its format from there.
    sys_setPixelFormat(state.dc, sys_choosePixelFormat(state.dc, &state.pfd), &state.pfd);
    state.rc = sys_createContext(state.dc);
    sys_makeCurrent(state.dc, state.rc);
    state.referenceWidth = width;
    state.referenceHeight = height;
    return state.dc;
}

void k3d_Close()
{
    sys_makeCurrent(state.dc, nullptr);
    sys_deleteContext(state.rc);
    state.rc = nullptr;
    // Texture names die with their context, and a later one can hand out the same numbers for
    // other pictures.
    render::forgetAllTextures();
}

void k3d_Resize(std::int32_t width, std::int32_t height)
{
    state.currentWidth = width;
    state.currentHeight = height;
    if (!state.rc) return;   // the size counts once the context exists
    glDepthFunc(GL_LEQUAL);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(width) / height, 0.1f, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void k3d_setViewport(float x, float y, float w, float h)
{
    const double sx = static_cast<double>(state.currentWidth) / state.referenceWidth;
    const double sy = static_cast<double>(state.currentHeight) / state.referenceHeight;
    // OpenGL counts y from the bottom: in a 1280 x 960 window, y = 100 and h = 200 start at 960 -
    // 300 * 2 = 360.
    glViewport(static_cast<GLint>(x * sx), static_cast<GLint>(state.currentHeight - (y + h) * sy), static_cast<GLsizei>(w * sx),
               static_cast<GLsizei>(h * sy));
}

void k3d_resetViewport() { glViewport(0, 0, state.currentWidth, state.currentHeight); }

void k3d_GetBuffer(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* destination)
{
    // Rows are packed without padding, so the destination needs w * h * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, destination);
}

std::int32_t k3d_ShowBuffer() { return sys_swapBuffers(state.dc) ? 1 : 0; }

void k3d_ClearBuffer()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void k3d_ClearZBuffer() { glClear(GL_DEPTH_BUFFER_BIT); }

const char* k3d_QueryRenderer() { return banner; }

}  // namespace gl
