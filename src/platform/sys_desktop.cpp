// sys_desktop.cpp -- the window on the desktop: moving, focus, cursor and shape.
#include "platform/sys_window.h"

#include <vector>

#include "platform/sys_local.h"
#include "platform/sys_native.h"

// Moves, shapes and focuses the SDL window behind a handle, and puts made-up mouse and focus
// events on SDL's queue. The functions that take a handle do nothing when it is null. The
// injecting ones use the window kept in sys::state instead, and do nothing until video has started
// and that window exists. They only queue an event stamped with that window's ID, so it has no
// effect until the queue is read.
void sys_moveWindow(hwndt window, int x, int y, int width, int height, bool repaint)
{
    if (!window) return;
    int oldWidth, oldHeight;
    SDL_GetWindowSize(window->sdl, &oldWidth, &oldHeight);
    // A width or height of zero or less keeps the present size, so a caller can move the window
    // without resizing it.
    if (width > 0 && height > 0 && (width != oldWidth || height != oldHeight)) SDL_SetWindowSize(window->sdl, width, height);
    int oldX, oldY;
    SDL_GetWindowPosition(window->sdl, &oldX, &oldY);
    if (x != oldX || y != oldY) {   // SDL waits on X11 for a move to show, so a move to where it is costs time
        SDL_SetWindowPosition(window->sdl, x, y);
        // The window procedure hears of a move only when the position really changed.
        window->proc(window, windowMessage::move, 0, makeLong(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
    }
    if (repaint) window->invalid = true;
}

void sys_setFocus(hwndt window)
{
    if (window && window->visible) SDL_RaiseWindow(window->sdl);
}

void sys_setWindowShape(hwndt window, const std::uint32_t* pixels, int width, int height)
{
    if (!window) return;
    // The off-screen driver has no desktop for a shape to show on.
    if (sys::offscreenDriver()) return;
    if (!pixels || width <= 0 || height <= 0) {
        sys::shapeWindow(window->sdl, nullptr, 0, 0);
        return;
    }
    // One byte per pixel, top row first: 1 where alpha is non-zero, else 0. With height 3, source
    // row 0 lands in mask row 2.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int j = 0; j < height; ++j)   // the picture's bottom row comes first
        for (int i = 0; i < width; ++i)
            mask[static_cast<std::size_t>(height - 1 - j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)] =
                (pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)] >> 24) != 0;
    sys::shapeWindow(window->sdl, mask.data(), width, height);
}

// Where the window system cannot be asked (off-screen), the cursor is where the last mouse event put it.
void sys_getCursorPos(int* x, int* y)
{
    *x = sys::state.cursorX;
    *y = sys::state.cursorY;
    // Without video there is nothing to ask, so the stored position set above stands.
    if (!sys::state.videoStarted || sys::offscreenDriver()) return;
    sys::pumpEvents();
    SDL_GetGlobalMouseState(x, y);
}

void sys_screenToClient(hwndt window, int* x, int* y)
{
    if (!window) return;
    int left, top;
    SDL_GetWindowPosition(window->sdl, &left, &top);
    *x -= left;
    *y -= top;
}

void sys_injectMouse(sysMouse kind, int x, int y, std::uintptr_t buttons)
{
    if (!sys::state.videoStarted || !sys::state.window) return;
    SDL_Event e{};
    const Uint32 windowID = SDL_GetWindowID(sys::state.window->sdl);
    if (kind == sysMouse::move) {
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = windowID;
        e.motion.state = (buttons & mkLButton) ? SDL_BUTTON_LMASK : 0;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.type = kind == sysMouse::lButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = windowID;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = kind == sysMouse::lButtonDown ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    // SDL copies the event, so the local variable may go out of scope.
    SDL_PushEvent(&e);
}

void sys_injectActivation(bool active)
{
    if (!sys::state.videoStarted || !sys::state.window) return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sys::state.window->sdl);
    e.window.event = active ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}
