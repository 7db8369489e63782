// sys_posix_desktop.cpp -- reading the screen and shaping windows through X11.
//
// The screen is read from the root window's pixels and the window shaped with the Shape extension where SDL runs on
// an X11 display; elsewhere (Wayland, or built without X11) the screen reads as unavailable and windows stay
// rectangular.
#include "platform/sys_native.h"

#include <cstddef>
#include <vector>

#ifdef QUAVER_X11
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#endif

namespace {

#ifdef QUAVER_X11
struct x11t {
    Display* display;
    Window window;
};

bool x11Window(SDL_Window* window, x11t* out)
{
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    out->display = info.info.x11.display;
    out->window = info.info.x11.window;
    return out->display != nullptr;
}

int xErrors;
int countError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// Colour channel of an X pixel by its mask, scaled to 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}
#endif

}  // namespace

namespace sys {

// X11 leaves a window that has not been drawn yet showing what lay beneath it (SDL's windows have no background of
// their own), so a copy of the screen taken before the first paint holds what lies under the window; later copies
// hold the window itself.
void windowAppearing(SDL_Window*) {}

bool captureScreen(SDL_Window* window, int x, int y, int width, int height, std::uint32_t* out)
{
#ifdef QUAVER_X11
    x11t x11;
    if (!x11Window(window, &x11)) return false;
    const Window root = DefaultRootWindow(x11.display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x11.display, root, &attributes)) return false;
    if (x < 0 || y < 0 || x + width > attributes.width || y + height > attributes.height) return false;
    XSync(x11.display, False);
    xErrors = 0;
    auto* previous = XSetErrorHandler(countError);
    XImage* image = XGetImage(x11.display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XSync(x11.display, False);
    XSetErrorHandler(previous);
    if (!image || xErrors) {
        if (image) XDestroyImage(image);
        return false;
    }
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                       image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int j = 0; j < height && plain; ++j) {   // the usual true-colour layout: whole rows at once
        const auto* from = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(j) * image->bytes_per_line);
        std::uint32_t* to = out + static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
        for (int i = 0; i < width; ++i) to[i] = from[i] & 0x00FFFFFFu;
    }
    for (int j = 0; j < height && !plain; ++j)
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            out[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)] =
                channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 | channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
#else
    (void)window, (void)x, (void)y, (void)width, (void)height, (void)out;
    return false;
#endif
}

void shapeWindow(SDL_Window* window, const std::uint8_t* mask, int width, int height)
{
#ifdef QUAVER_X11
    x11t x11;
    int eventBase, errorBase;
    if (!x11Window(window, &x11) || !XShapeQueryExtension(x11.display, &eventBase, &errorBase)) return;
    if (!mask) {
        XShapeCombineMask(x11.display, x11.window, ShapeBounding, 0, 0, None, ShapeSet);
        XFlush(x11.display);
        return;
    }
    const int stride = (width + 7) / 8;   // X bitmaps: rows of bytes, least significant bit first
    std::vector<char> bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            if (mask[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)])
                bits[static_cast<std::size_t>(j * stride + i / 8)] = static_cast<char>(bits[static_cast<std::size_t>(j * stride + i / 8)] | (1 << (i % 8)));
    const Pixmap pixmap = XCreateBitmapFromData(x11.display, x11.window, bits.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!pixmap) return;
    XShapeCombineMask(x11.display, x11.window, ShapeBounding, 0, 0, pixmap, ShapeSet);
    XFreePixmap(x11.display, pixmap);
    XFlush(x11.display);
#else
    (void)window, (void)mask, (void)width, (void)height;
#endif
}

}  // namespace sys
