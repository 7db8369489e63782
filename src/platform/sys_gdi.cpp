// sys_gdi.cpp -- device contexts, 32-bit bitmaps and block copies on SDL window surfaces.
//
// A window shows what is copied into its context through its SDL window surface. The surface is asked for without
// a texture behind it (no renderer, no GL context of SDL's own), so the window stays free for the OpenGL context
// the renderer makes on it later.
#include "platform/sys_gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/sys_local.h"
#include "platform/sys_native.h"

namespace {

sysdct desktopDC = {nullptr, nullptr, true};

constexpr std::uint32_t unreadableScreen = 0x00202428u;   // what the screen copy holds where the screen cannot be read

std::uint32_t* row(const sysbitmapt& bitmap, int y)
{
    const int r = bitmap.topDown ? y : bitmap.height - 1 - y;
    return bitmap.bits + static_cast<std::size_t>(r) * static_cast<std::size_t>(bitmap.width);
}

// Clips a width x height copy from (sx, sy) of a srcW x srcH area to (dx, dy) of a dstW x dstH area; false when
// nothing is left.
bool clip(int& dx, int& dy, int& width, int& height, int& sx, int& sy, int srcW, int srcH, int dstW, int dstH)
{
    auto axis = [](int& d, int& s, int& n, int sn, int dn) {
        if (s < 0) n += s, d -= s, s = 0;
        if (d < 0) n += d, s -= d, d = 0;
        n = std::min({n, sn - s, dn - d});
        return n > 0;
    };
    return axis(dx, sx, width, srcW, dstW) && axis(dy, sy, height, srcH, dstH);
}

void screenSize(int* width, int* height)
{
    *width = *height = 0;
    SDL_DisplayMode mode;
    if (sys::state.videoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

int copyFromScreen(const sysdct& dst, int x, int y, int width, int height, int sx, int sy)
{
    int screenW, screenH;
    screenSize(&screenW, &screenH);
    const sysbitmapt& bitmap = *dst.bitmap;
    if (!clip(x, y, width, height, sx, sy, screenW, screenH, bitmap.width, bitmap.height)) return 1;
    std::uint32_t* area = static_cast<std::uint32_t*>(std::malloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4));
    if (!area) return 0;
    const bool read = !sys::offscreenDriver() && sys::state.window &&
                      sys::captureScreen(sys::state.window->sdl, sx, sy, width, height, area);
    if (!read) std::fill_n(area, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), unreadableScreen);
    for (int j = 0; j < height; ++j) std::copy_n(area + static_cast<std::size_t>(j) * static_cast<std::size_t>(width), width, row(bitmap, y + j) + x);
    std::free(area);
    return 1;
}

int copyToWindow(syswindowt* window, int x, int y, int width, int height, const sysbitmapt& src, int sx, int sy)
{
    // The native window framebuffer where the driver has one: a texture framebuffer would put a renderer and a
    // context of SDL's on the window. Drivers without one (Wayland) still get SDL's texture framebuffer.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (sys::offscreenDriver() || (driver && std::strcmp(driver, "x11") == 0)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
    if (!surface) return 0;
    if (!clip(x, y, width, height, sx, sy, src.width, src.height, surface->w, surface->h)) return 1;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    int ok = 1;
    for (int j = 0; j < height && ok; ++j) {
        std::uint8_t* target = pixels + static_cast<std::ptrdiff_t>(y + j) * surface->pitch + static_cast<std::ptrdiff_t>(x) * bpp;
        if (SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_ARGB8888, row(src, sy + j) + sx, width * 4, surface->format->format, target, surface->pitch) != 0) ok = 0;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (ok && SDL_UpdateWindowSurface(window->sdl) != 0) ok = 0;
    return ok;
}

}  // namespace

int sys_getSystemMetrics(int index)
{
    int width, height;
    screenSize(&width, &height);
    if (index == SM_CXSCREEN) return width;
    if (index == SM_CYSCREEN) return height;
    return 0;
}

hdct sys_getDesktopDC() { return &desktopDC; }

hdct sys_createCompatibleDC(hdct) { return new sysdct{}; }

hbitmapt sys_createDIBSection(hdct, int width, int height, void** bits)
{
    if (bits) *bits = nullptr;
    const int rows = height < 0 ? -height : height;
    if (width <= 0 || rows <= 0 || static_cast<long long>(width) * rows > (1ll << 28)) return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 4));
    if (!pixels) return nullptr;
    auto* bitmap = new sysbitmapt{width, rows, height < 0, pixels};
    if (bits) *bits = pixels;
    return bitmap;
}

hbitmapt sys_selectObject(hdct dc, hbitmapt bitmap)
{
    if (!dc || dc->window || dc->desktop) return nullptr;
    sysbitmapt* previous = dc->bitmap;
    dc->bitmap = bitmap;
    return previous;
}

void sys_deleteObject(hbitmapt bitmap)
{
    if (!bitmap) return;
    std::free(bitmap->bits);
    delete bitmap.ptr;
}

void sys_deleteDC(hdct dc)
{
    if (dc && !dc->window && !dc->desktop) delete dc.ptr;
}

int BitBlt(hdct dst, int x, int y, int width, int height, hdct src, int srcX, int srcY, std::uint32_t rop)
{
    if (rop != SRCCOPY || !dst || !src || dst->desktop || src->window) return 0;
    if (src->desktop) return dst->bitmap ? copyFromScreen(*dst, x, y, width, height, srcX, srcY) : 0;
    if (!src->bitmap) return 0;
    if (dst->window) return copyToWindow(dst->window, x, y, width, height, *src->bitmap, srcX, srcY);
    if (!dst->bitmap) return 0;
    const sysbitmapt &from = *src->bitmap, &to = *dst->bitmap;
    if (!clip(x, y, width, height, srcX, srcY, from.width, from.height, to.width, to.height)) return 1;
    // Rows one by one, bottom-up when copying within one bitmap downwards, so an overlapping copy reads before it writes.
    const bool upwards = &from == &to && y > srcY;
    for (int k = 0; k < height; ++k) {
        const int j = upwards ? height - 1 - k : k;
        std::memmove(row(to, y + j) + x, row(from, srcY + j) + srcX, static_cast<std::size_t>(width) * 4);
    }
    return 1;
}
