// sys_local.h -- what the platform's own files share; nothing outside src/platform includes it.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/sys.h"
#include "platform/sys_gl.h"
#include "platform/sys_window.h"

struct sysbitmapt;

struct sysdct {
    syswindowt* window;       // a window's context; null for memory and desktop contexts
    sysbitmapt* bitmap;       // the bitmap selected into a memory context
    bool desktop;             // the whole screen
};

struct sysbitmapt {
    int width, height;
    bool topDown;             // row 0 in memory is the top row
    std::uint32_t* bits;      // width x height 0xAARRGGBB pixels
};

struct syswindowt {
    SDL_Window* sdl;           // recreated when an off-screen surface must take a new size
    windowProct proc;
    std::uint32_t style;
    std::uint32_t exStyle;
    sysdct dc;
    bool hasContext;           // an OpenGL context was made on it
    bool visible;
    bool invalid;              // paint messages keep coming until it is validated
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
    std::deque<sysKeyPresst> keyPresses;   // not taken yet, oldest first
    bool fullscreenPending;    // a full-screen mode was asked for
    displayModet fullscreenMode;
    pixelFormatRequestt pixelFormat;   // the last format a renderer set; zero until then
    void (*sleepSource)(std::uint32_t milliseconds);   // a simulated sleep, or null to wait for real
    void (*presentHook)();             // sees every frame before it is presented
    int cursorX, cursorY;      // screen position of the last mouse event (where the cursor cannot be asked)
};

extern platformt state;

void pumpEvents();            // moves the platform's pending events into the queue
void keyEvent(const SDL_KeyboardEvent& e);   // a key down or up, from the keyboard or injected
SDL_Keycode keyCode(sysKey key);
bool offscreenDriver();       // the window system draws into memory only
void applyPixelFormat(const pixelFormatRequestt& request);
void applyFullscreen(syswindowt* window);

}  // namespace sys
