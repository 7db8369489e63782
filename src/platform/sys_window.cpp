// sys_window.cpp -- windows, styles and the display mode on SDL.
#include "platform/sys_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys_local.h"
#include "platform/sys_native.h"

namespace {

// Creates and changes the program's windows through SDL and keeps the display mode asked for.
// RegisterClass has to succeed first: it starts SDL's video and stores the class that
// sys_createWindow takes its procedure from. Style, visibility and the pending mode are kept in
// the window record and in sys::state, and showing a window applies the mode. Showing and sizing
// call the window procedure directly, so it can run before these calls return.
const windowClasst* registeredClass;

// A window of the overlapped style has a frame and a caption, except in headless runs: their pictures are read back
// from the window at the size asked for, which must all be drawing area.
bool framed(std::uint32_t style) { return !(style & wsPopup) && !sys_isHeadless(); }

Uint32 sdlFlags(const syswindowt& window)
{
    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= window.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (!framed(window.style)) flags |= SDL_WINDOW_BORDERLESS;
    else flags |= SDL_WINDOW_RESIZABLE;
    if (window.exStyle & wsExTopmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    return flags;
}

// An off-screen window draws into a surface of the size it was created with, so it is made anew while no context
// uses it yet.
void recreateOffscreen(syswindowt* window, int width, int height)
{
    if (!sys::offscreenDriver() || window->hasContext) return;
    int x, y;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    char title[256];
    std::snprintf(title, sizeof title, "%s", SDL_GetWindowTitle(window->sdl));
    // The new window is made before the old one is destroyed, so a failure leaves the old one in
    // use. Callers must read window->sdl again afterwards, as the pointer may have changed.
    SDL_Window* fresh = SDL_CreateWindow(title, x, y, width, height, sdlFlags(*window));
    if (!fresh) return;
    SDL_DestroyWindow(window->sdl);
    window->sdl = fresh;
}

}  // namespace

namespace sys {

// Asks which driver SDL is really running, where sys_isHeadless looks at the flag and the
// environment. Before video starts SDL names no driver, and the answer is false.
bool offscreenDriver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void applyFullscreen(syswindowt* window)
{
    if (!window || !window->sdl || offscreenDriver()) return;
    // Only a popup window with a mode pending goes full screen; in other cases this call takes the
    // window out of it.
    if (!state.fullscreenPending || !(window->style & wsPopup)) {
        SDL_SetWindowFullscreen(window->sdl, 0);
        return;
    }
    SDL_DisplayMode wanted{};
    wanted.w = static_cast<int>(state.fullscreenMode.pelsWidth);
    wanted.h = static_cast<int>(state.fullscreenMode.pelsHeight);
    SDL_DisplayMode closest;
    const int display = SDL_GetWindowDisplayIndex(window->sdl);
    // SDL may answer with a larger mode than the one wanted: if 640x480 is asked for and 800x600
    // is the closest, the comparison refuses it and the desktop's own mode is used below.
    if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &wanted, &closest) && closest.w == wanted.w && closest.h == wanted.h) {
        SDL_SetWindowDisplayMode(window->sdl, &closest);
        if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) == 0) return;
    }
    SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);   // scaled on the desktop's own mode
}

}  // namespace sys

// Keeps the pointer, not a copy, so the record and its className must outlive every later
// sys_createWindow. A second registration replaces the first without starting video again.
std::uint16_t RegisterClass(const windowClasst* wc)
{
    if (!wc || !wc->windowProc || !wc->className) return 0;
    if (!sys::state.videoStarted) {
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // The hints and this variable must be set before SDL's video starts, which reads them
        // then. The final 0 keeps a value the user has already set.
        SDL_setenv("SDL_VIDEO_X11_WMCLASS", wc->className, 0);
        const char* headlessDriver = sys::headlessVideoDriver();
        if (sys_isHeadless() && headlessDriver && !std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, headlessDriver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "no display: %s\n", SDL_GetError());
            return 0;
        }
        // SDL can settle on a driver that shows nothing. Unless a headless run was asked for, that
        // counts as failure, and video is shut down so that a later call can try again.
        if (sys::offscreenDriver() && !sys_isHeadless()) {
            std::fprintf(stderr, "no display: no window system could be reached (set SDL_VIDEODRIVER=offscreen to run without one)\n");
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return 0;
        }
        sys::state.videoStarted = true;
        SDL_DisableScreenSaver();
    }
    registeredClass = wc;
    return 1;
}

hwndt sys_createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style, int x, int y,
                       int width, int height)
{
    if (!sys::state.videoStarted || !registeredClass || std::strcmp(className, registeredClass->className) != 0) return nullptr;
    auto* window = new syswindowt{};
    window->proc = registeredClass->windowProc;
    window->style = style;
    window->exStyle = exStyle;
    window->dc.window = window;
    // OpenGL attributes have to be in place before SDL creates the window. A pixel format whose
    // flags are 0 counts as not chosen, and the default is used.
    sys::applyPixelFormat(sys::state.pixelFormat.flags ? sys::state.pixelFormat : sys::defaultPixelFormat);
    window->sdl = SDL_CreateWindow(title, x, y, width, height, sdlFlags(*window));
    if (!window->sdl) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        delete window;
        return nullptr;
    }
    sys::state.window = window;
    return window;
}

void sys_setWindowStyle(hwndt window, std::uint32_t style)
{
    if (!window) return;
    window->style = style;
    SDL_SetWindowBordered(window->sdl, framed(style) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window->sdl, framed(style) ? SDL_TRUE : SDL_FALSE);
}

void sys_setWindowExStyle(hwndt window, std::uint32_t exStyle)
{
    if (!window) return;
    window->exStyle = exStyle;
    SDL_SetWindowAlwaysOnTop(window->sdl, (exStyle & wsExTopmost) ? SDL_TRUE : SDL_FALSE);
}

windowProct sys_setWindowProc(hwndt window, windowProct proc)
{
    if (!window) return nullptr;
    const windowProct previous = window->proc;
    window->proc = proc;
    return previous;
}

void sys_showWindow(hwndt window, showCommand command)
{
    if (!window) return;
    switch (command) {
    case showCommand::hide:
        window->visible = false;
        SDL_HideWindow(window->sdl);
        return;
    case showCommand::minimize:
        SDL_MinimizeWindow(window->sdl);
        // The high word 1 marks the window as minimised, so wParam is 0x10000 here.
        window->proc(window, windowMessage::activate, activeInactive | (1u << 16), 0);
        return;
    case showCommand::show:
    case showCommand::restore:
        break;
    }
    const bool wasVisible = window->visible;
    // Must be tested before visible is set and SDL shows the window, while it is still hidden or
    // minimised.
    if (!wasVisible || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED)) sys::windowAppearing(window->sdl);
    window->visible = true;
    SDL_ShowWindow(window->sdl);
    if (command == showCommand::restore) SDL_RestoreWindow(window->sdl);
    sys::applyFullscreen(window);
    // Showing a window activates it at once, and asks whether a screen saver may start over it.
    window->proc(window, windowMessage::activate, activeActive, 0);
    // Queued rather than sent, and only when the window was hidden, so showing a visible window
    // again does not repeat the question.
    if (!wasVisible) sys_postMessage(window, windowMessage::sysCommand, scScreenSave, 0);
}

void sys_setWindowPos(hwndt window, int x, int y, int width, int height)
{
    if (!window) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL sizes and places the drawing area, not the frame. With borders of 4 left, right and
    // below and 24 above, an outer 800x600 at (x, y) becomes 792x572 at (x + 4, y + 24). Without a
    // frame the borders stay 0.
    if (framed(window->style) && SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0) {
        width -= left + right;
        height -= top + bottom;
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    recreateOffscreen(window, width, height);
    SDL_SetWindowSize(window->sdl, width, height);
    SDL_SetWindowPosition(window->sdl, x + left, y + top);
    sys_showWindow(window, showCommand::show);
    int clientWidth, clientHeight;
    sys_getClientSize(window, &clientWidth, &clientHeight);
    // Reports the size read back, which may differ from the one asked for. A client area of
    // 792x572 is packed as 0x023C0318, height in the high word.
    window->proc(window, windowMessage::size, 0, makeLong(static_cast<std::uint32_t>(clientWidth), static_cast<std::uint32_t>(clientHeight)));
}

void sys_setWindowText(hwndt window, const char* text)
{
    if (window) SDL_SetWindowTitle(window->sdl, text);
}

void sys_getClientSize(hwndt window, int* width, int* height)
{
    *width = *height = 0;
    if (window) SDL_GL_GetDrawableSize(window->sdl, width, height);
}

void sys_showCursor(bool show)
{
    if (sys::state.videoStarted) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int ChangeDisplaySettings(const displayModet* mode, std::uint32_t flags)
{
    if (!mode) {
        sys::state.fullscreenPending = false;
        if (sys::state.window) SDL_SetWindowFullscreen(sys::state.window->sdl, 0);
        return 0;
    }
    if (!(flags & CDS_FULLSCREEN)) return 0;
    const std::uint32_t needed = dmPelsWidth | dmPelsHeight;
    // Width and height must both be flagged and non-zero; a refused mode leaves the earlier one in
    // place.
    if ((mode->fields & needed) != needed || mode->pelsWidth == 0 || mode->pelsHeight == 0) return DISP_CHANGE_FAILED;
    sys::state.fullscreenMode = *mode;
    sys::state.fullscreenPending = true;
    // With no window yet this does nothing, and the stored mode waits until one is shown.
    sys::applyFullscreen(sys::state.window);
    return 0;
}
