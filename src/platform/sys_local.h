// sys_local.h -- what the platform's own files share; nothing outside src/platform includes it.
#pragma once

#include <SDL2/SDL.h>

#include <deque>

#include "platform/sys.h"
#include "platform/sys_gl.h"
#include "platform/sys_window.h"

struct sysdct {
    syswindowt* window;
};

struct syswindowt {
    SDL_Window* sdl;           // recreated when an off-screen surface must take a new size
    windowProct proc;
    std::uint32_t style;
    std::uint32_t exStyle;
    sysdct dc;
    bool hasContext;           // an OpenGL context was made on it
    bool visible;
};

struct sysglrct {
    SDL_GLContext sdl;
};

namespace sys {

// What windows are made with until a renderer asks for its own format: the OpenGL renderer's request.
inline constexpr pixelFormatRequestt defaultPixelFormat = {pfdDoubleBuffer | pfdSupportOpenGL, pfdTypeRGBA, 32, 32, 1};

struct platformt {
    bool headless;             // tests and capture: no display, no blocking boxes
    bool videoStarted;
    syswindowt* window;        // the program's one window
    std::deque<messaget> queue;
    bool escapeDown;
    bool escapePressed;        // latched until the next query
    bool fullscreenPending;    // a full-screen mode was asked for
    displayModet fullscreenMode;
    pixelFormatRequestt pixelFormat;   // the last format a renderer set; zero until then
};

extern platformt state;

void pumpEvents();            // moves the platform's pending events into the queue
bool offscreenDriver();       // the window system draws into memory only
void applyPixelFormat(const pixelFormatRequestt& request);
void applyFullscreen(syswindowt* window);

}  // namespace sys
