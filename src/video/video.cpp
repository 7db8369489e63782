// video.cpp -- the window, the display mode and the per-frame message pump.
#include "video/video.h"

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "video/video_local.h"

namespace {

windowClasst wc;
// initSystem treats a non-zero atom, hWnd or k3d as proof that it already ran. freeSystem clears
// none of the three, so initSystem still returns -1 after it.
std::uint16_t atom;
hwndt hWnd;
hdct hDC;
handlet<renderert> k3d;          // the renderer table chosen by the first setMode
displayModet dmScreenSettings;
std::uint8_t* frameBuffer;       // static heap, allocated by the first setMode
std::int32_t done;               // the quit message was seen
// Starts at zero and is written only by WndProc, so showFrame presents nothing until an activate
// message arrives.
std::int32_t active;             // frames are presented

constexpr const char* className = "Quaver demo system v0.98";

// clang-format off
std::int32_t video_initSystem()
{
    if (atom || hWnd || k3d) return -1;
    wc = {csVRedraw | csHRedraw | csOwnDC, WndProc, className};
    CHECK(nonZero, error_fatal, (int)(atom = RegisterClass(&wc)));
    hWnd = sys_createWindow(0, className, className, wsOverlappedWindow, 0, 0, 320, 240);
    CHECK(nonZero, error_fatal, (int)hWnd);
    return 0;
}

// The display mode changes first, then the renderer is loaded and the window styled, shown and
// sized; the renderer's initSystem comes last and so receives a window already in its final style.
std::int32_t video_setMode(std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t flag, std::int32_t kind)
{
    if (!hWnd) return -1;
    std::uint32_t style = wsOverlappedWindow, exStyle = 0;
    if (flag) {
        dmScreenSettings = {};
        dmScreenSettings.size = sizeof dmScreenSettings;
        dmScreenSettings.pelsWidth = static_cast<std::uint32_t>(width);
        dmScreenSettings.pelsHeight = static_cast<std::uint32_t>(height);
        dmScreenSettings.bitsPerPel = static_cast<std::uint32_t>(bpp);
        // ChangeDisplaySettings reads only the members flagged here; the refresh rate is left to
        // the system.
        dmScreenSettings.fields = dmBitsPerPel | dmPelsWidth | dmPelsHeight;
        // A refused mode is reported through error_fail and the result is not tested, so set-up
        // goes on with the borderless topmost window.
        CHECK(zeroCode, error_fail, ChangeDisplaySettings(&dmScreenSettings,CDS_FULLSCREEN));
        sys_showCursor(false);
        exStyle = wsExAppWindow | wsExTopmost;
        style = wsPopup;
    }
    k3d_loadRenderer(kind, &k3d.ptr);
    CHECK(nonZero, error_fatal, (int)k3d);
    interfaces.renderer = k3d;
    sys_setWindowStyle(hWnd, style);
    sys_setWindowExStyle(hWnd, exStyle);
    sys_showWindow(hWnd, showCommand::restore);
    sys_setWindowPos(hWnd, 0, 0, width, height);
    CHECK(nonZero, error_fatal, (int)(hDC = k3d->initSystem(hWnd,640,480,bpp,flag)));
    // Allocated once and kept by later calls with the size of the first mode: 640 x 480 at 32 bits
    // gives 4 * 640 * 480 = 1228800 bytes.
    if (!frameBuffer) frameBuffer = static_cast<std::uint8_t*>(interfaces.mem->malloc(static_cast<std::uint32_t>((bpp >> 3) * width * height)));
    return 0;
}

void video_freeSystem()
{
    if (k3d) k3d->Close();
    // A null mode brings back the desktop mode stored in the registry. The renderer is closed
    // before this, while its mode is still set.
    CHECK(zeroCode, error_fail, ChangeDisplaySettings(NULL,0));
}
// clang-format on

void video_showFrame()
{
    messaget msg;
    if (sys_peekMessage(&msg)) {
        // Quit belongs to no window, so it is latched here and not dispatched.
        if (msg.message == windowMessage::quit) done = 1;
        else sys_dispatchMessage(&msg);
    }
    if (active) k3d->ShowBuffer();
}

// The rectangle asked for is ignored. Every call hands out the same buffer, which the caller does
// not own and the next read-back reuses; setMode must have run, as it supplies both the renderer
// and the buffer.
void video_getFrameBuffer(std::int32_t, std::int32_t, std::int32_t, std::int32_t, void** out)
{
    k3d->GetBuffer(0, 0, 320, 240, frameBuffer);
    *out = frameBuffer;
}

std::int32_t video_done() { return done; }
hwndt video_getHWND() { return hWnd; }
void video_setCaption(const char* text) { sys_setWindowText(hWnd, text); }

constinit videot table = {
    .setMode = video_setMode,
    .freeSystem = video_freeSystem,
    .initSystem = video_initSystem,
    .showFrame = video_showFrame,
    .getFrameBuffer = video_getFrameBuffer,
    .done = video_done,
    .getHWND = video_getHWND,
    .setCaption = video_setCaption,
};
[[gnu::used]] const char banner[] = "video system library v0.2";

}  // namespace

std::intptr_t WndProc(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case windowMessage::size:
        // The low word is the client width, the high word the height: 0x01E00280 means 640 x 480.
        // The test on k3d covers messages that come before setMode has loaded a renderer.
        if (k3d) k3d->Resize(static_cast<std::int32_t>(loWord(static_cast<std::uintptr_t>(lParam))), static_cast<std::int32_t>(hiWord(static_cast<std::uintptr_t>(lParam))));
        return 0;
    case windowMessage::activate:
        // The high word is non-zero when the window is minimised. Losing the focus alone leaves it
        // zero, so frames are still presented then.
        active = hiWord(wParam) == 0;
        return 0;
    case windowMessage::close:
        // Handled without the default procedure, which would destroy the window; showFrame picks
        // up the posted quit message and sets done.
        sys_postQuitMessage(0);
        return 0;
    case windowMessage::sysCommand:
        // Returning 0 keeps the screen saver and monitor power-down from starting during a show.
        if (wParam == scScreenSave || wParam == scMonitorPower) return 0;
        return sys_defWindowProc(window, message, wParam, lParam);
    default:
        return sys_defWindowProc(window, message, wParam, lParam);
    }
}

videot* video_getInterface() { return &table; }
