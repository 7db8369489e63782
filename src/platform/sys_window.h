// sys_window.h -- the program's windows, their message queue and the display mode.
//
// One queue carries every message: the platform's own events are translated into it when it is read, and
// sys_peekMessage hands out one message per call. A window procedure receives what sys_dispatchMessage delivers, and
// the calls that send a message at once rather than queue it (showing, sizing) call the procedure directly.
#pragma once

#include <cstdint>

#include "platform/sys_handle.h"

struct syswindowt;
struct sysdct;

using hwndt = handlet<syswindowt>;
using hdct = handlet<sysdct>;

enum class windowMessage : std::uint32_t {
    size,         // lParam: client width (low word), height (high word)
    activate,     // wParam: low word activeInactive or activeActive, high word non-zero when minimised
    activateApp,  // wParam: non-zero when the application becomes active
    close,        // the viewer asks to close the window
    quit,         // posted by sys_postQuitMessage; never dispatched
    sysCommand,   // wParam: a sysCommand code
    paint,        // the window needs drawing
    move,         // lParam: client x (low word), y (high word)
    mouseMove,    // wParam: mkLButton while the left button is held; lParam: x (low word), y (high word)
    lButtonDown,  // lParam as mouseMove
    lButtonUp,    // lParam as mouseMove
};

inline constexpr std::uintptr_t activeInactive = 0;
inline constexpr std::uintptr_t activeActive = 1;
inline constexpr std::uintptr_t mkLButton = 1;

enum sysCommand : std::uintptr_t {
    scScreenSave = 1,    // the screen saver wants to start
    scMonitorPower = 2,  // the display wants to power down
    scClose = 3,
};

using windowProct = std::intptr_t (*)(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam);

struct messaget {
    hwndt window;
    windowMessage message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

inline std::uint32_t loWord(std::uintptr_t v) { return static_cast<std::uint32_t>(v & 0xFFFF); }
inline std::uint32_t hiWord(std::uintptr_t v) { return static_cast<std::uint32_t>((v >> 16) & 0xFFFF); }
inline std::intptr_t makeLong(std::uint32_t lo, std::uint32_t hi) { return static_cast<std::intptr_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }

// --- Window classes and windows ---

inline constexpr std::uint32_t csVRedraw = 0x1;
inline constexpr std::uint32_t csHRedraw = 0x2;
inline constexpr std::uint32_t csOwnDC = 0x20;

struct windowClasst {
    std::uint32_t style;     // cs* bits
    windowProct windowProc;  // the procedure of every window of the class
    const char* className;
};

// Window styles: a window has a frame and caption (overlappedWindow) or none (popup).
inline constexpr std::uint32_t wsPopup = 0x80000000u;
inline constexpr std::uint32_t wsOverlappedWindow = 0x00CF0000u;
// Extended styles.
inline constexpr std::uint32_t wsExTopmost = 0x00000008u;
inline constexpr std::uint32_t wsExAppWindow = 0x00040000u;

enum class showCommand { hide, show, restore, minimize };

// Registers the class and starts the window system. 0 when no display can be opened (said on standard error).
std::uint16_t RegisterClass(const windowClasst* wc);
hwndt sys_createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style, int x, int y,
                       int width, int height);
void sys_setWindowStyle(hwndt window, std::uint32_t style);
void sys_setWindowExStyle(hwndt window, std::uint32_t exStyle);
windowProct sys_setWindowProc(hwndt window, windowProct proc);   // returns the previous procedure
void sys_showWindow(hwndt window, showCommand command);
// Places and shows the window on top; in overlapped style width and height are the outer size, frame included.
void sys_setWindowPos(hwndt window, int x, int y, int width, int height);
void sys_setWindowText(hwndt window, const char* text);
void sys_getClientSize(hwndt window, int* width, int* height);
void sys_showCursor(bool show);
// Moves and sizes the window without changing its style, order or visibility; with repaint the window is invalidated.
void sys_moveWindow(hwndt window, int x, int y, int width, int height, bool repaint);
void sys_setFocus(hwndt window);   // keyboard focus, raising the window
// Gives the window the outline of the opaque pixels (alpha not 0) of a bottom-up picture of 32-bit 0xAARRGGBB
// pixels placed at the window's top-left corner; null pixels make it rectangular again. Does nothing where the
// window system has no shaped windows.
void sys_setWindowShape(hwndt window, const std::uint32_t* pixels, int width, int height);
// The cursor in screen coordinates, and a screen point turned into the window's client coordinates.
void sys_getCursorPos(int* x, int* y);
void sys_screenToClient(hwndt window, int* x, int* y);

// --- Messages ---

// Takes the oldest message off the queue into *msg; false when the queue is empty. While the queue is empty and a
// visible window is invalid, a paint message for it is handed out instead, without removing anything: the window
// keeps receiving paint messages until something validates it.
bool sys_peekMessage(messaget* msg);
void sys_invalidateWindow(hwndt window);
void sys_validateWindow(hwndt window);   // the default procedure validates on paint
// Blocks until a message may be there (a pending event, a queued message or a paint), at most a short while.
void sys_waitMessage();
std::intptr_t sys_dispatchMessage(const messaget* msg);
std::intptr_t sys_defWindowProc(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam);
void sys_postMessage(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam);
void sys_postQuitMessage(int exitCode);

// Feeds mouse events through the same translation as the device's (tests and scripted runs): a move with the given
// mkLButton state, or a left-button press or release, at a client position of the program's window.
enum class sysMouse { move, lButtonDown, lButtonUp };
void sys_injectMouse(sysMouse kind, int x, int y, std::uintptr_t buttons);
// Feeds application (de)activation, as when the viewer switches to another program and back.
void sys_injectActivation(bool active);

// --- Display mode ---

inline constexpr std::uint32_t dmBitsPerPel = 0x00040000u;
inline constexpr std::uint32_t dmPelsWidth = 0x00080000u;
inline constexpr std::uint32_t dmPelsHeight = 0x00100000u;
inline constexpr std::uint32_t CDS_FULLSCREEN = 0x4;
inline constexpr int DISP_CHANGE_FAILED = -1;

struct displayModet {
    std::uint32_t size;          // bytes of this record
    std::uint32_t fields;        // dm* bits saying which fields below are set
    std::uint32_t bitsPerPel;
    std::uint32_t pelsWidth;
    std::uint32_t pelsHeight;
};

// With a mode and CDS_FULLSCREEN: the program's window goes full screen in that mode when it is next shown with the
// popup style (on the desktop's own mode, scaled, where the display cannot switch). With null: back to the desktop.
// 0 on success.
int ChangeDisplaySettings(const displayModet* mode, std::uint32_t flags);
