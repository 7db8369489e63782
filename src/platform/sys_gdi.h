// sys_gdi.h -- device contexts, 32-bit bitmaps and block copies: what the start-up menu draws with.
//
// A context is a window's (what is copied into it appears in the window), the desktop's (the whole screen, read
// only) or a memory context holding one selected bitmap. Pixels are 32-bit words 0xAARRGGBB (blue, green, red,
// alpha in memory).
#pragma once

#include <cstdint>

#include "platform/sys_gl.h"
#include "platform/sys_handle.h"
#include "platform/sys_window.h"

struct sysbitmapt;
using hbitmapt = handlet<sysbitmapt>;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020u;

int sys_getSystemMetrics(int index);   // SM_CXSCREEN, SM_CYSCREEN: the screen size in pixels; 0 for others

hdct sys_getDesktopDC();   // a window's context is sys_getDC (sys_gl.h)
hdct sys_createCompatibleDC(hdct dc);   // a memory context with no bitmap yet
// A 32-bit bitmap of width x |height| pixels, bottom row first for a positive height, top row first for a negative
// one; *bits receives its zeroed pixels.
hbitmapt sys_createDIBSection(hdct dc, int width, int height, void** bits);
hbitmapt sys_selectObject(hdct dc, hbitmapt bitmap);   // returns the bitmap selected before
void sys_deleteObject(hbitmapt bitmap);                 // a bitmap no context holds any more; null is fine
void sys_deleteDC(hdct dc);                             // a memory context; others and null are left alone
// Copies width x height pixels from (srcX, srcY) of src to (x, y) of dst, both from the top-left, clipped to both.
// A window destination shows the result at once; a desktop source reads the screen (a plain dark background where
// the display cannot be read). Non-zero on success; 0 for a context without pixels or an operation other than
// SRCCOPY.
int BitBlt(hdct dst, int x, int y, int width, int height, hdct src, int srcX, int srcY, std::uint32_t rop);
