// sys_gl.h -- OpenGL contexts on a window: pixel format, context, buffer swap.
#pragma once

#include <cstdint>

#include "platform/sys_handle.h"
#include "platform/sys_window.h"

struct sysglrct;
using hglrct = handlet<sysglrct>;

inline constexpr std::uint32_t pfdDoubleBuffer = 0x01;
inline constexpr std::uint32_t pfdSupportOpenGL = 0x20;
inline constexpr std::uint8_t pfdTypeRGBA = 0;

// What a renderer asks of the window's pixels; the platform gives the closest it has.
struct pixelFormatRequestt {
    std::uint32_t flags;       // pfd* bits
    std::uint8_t pixelType;    // pfdTypeRGBA
    std::uint8_t colorBits;    // 32 or 24: 8 bits per colour channel; 16: 5-6-5
    std::uint8_t depthBits;
    std::uint8_t stencilBits;
};

hdct sys_getDC(hwndt window);
int sys_choosePixelFormat(hdct dc, const pixelFormatRequestt* request);   // a format number, 0 = none
bool sys_setPixelFormat(hdct dc, int format, const pixelFormatRequestt* request);
hglrct sys_createContext(hdct dc);
bool sys_makeCurrent(hdct dc, hglrct context);   // null context: none current
bool sys_deleteContext(hglrct context);
bool sys_swapBuffers(hdct dc);
// The current context's driver function of that name, for the OpenGL entry points past those the system's OpenGL
// library exports; null when the driver has none.
void* sys_getProcAddress(const char* name);
