// sys_native.h -- what each system's half (posix/, windows/) gives the shared platform files.
//
// Plain types only: a half's file includes this beside the system's own headers, whose names the stand-ins of the
// other platform headers (sys_window.h, sys_gdi.h, sys_memory.h) take.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace sys {

std::uint64_t monotonicMilliseconds();   // from an arbitrary start; never goes back
void sleepMilliseconds(std::uint32_t milliseconds);

// Whether the environment names a display that windows can be opened on, before the window system is started.
bool displayNamed();
// SDL's video driver for headless runs, which draw without showing anything; null where there is none that draws
// with OpenGL, and headless runs draw in a window of the usual driver.
const char* headlessVideoDriver();
// A modal box with the text, the caption and an OK button, over every window.
void showMessageBox(const char* text, const char* caption);

// Called just before the window appears on the screen: shown while hidden, or restored while minimised.
void windowAppearing(SDL_Window* window);
// The screen area (x, y, width, height) as top-down 0x00RRGGBB pixels, read on the display the window is on, with
// what lies under the window itself wherever the system can tell; false where the display cannot be read.
bool captureScreen(SDL_Window* window, int x, int y, int width, int height, std::uint32_t* out);
// Shapes the window to a width x height top-down mask (1 = inside) at its top-left corner; a null mask makes it
// rectangular again. Does nothing where the window system has no shaped windows.
void shapeWindow(SDL_Window* window, const std::uint8_t* mask, int width, int height);

}  // namespace sys
