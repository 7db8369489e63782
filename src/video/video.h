// video.h -- the video system: the program's window, the display mode and frame presentation.
#pragma once

#include <cstdint>

#include "platform/sys_window.h"

inline constexpr std::int32_t rendererOpenGL = 32;
inline constexpr std::int32_t rendererDirect3D = 16;

struct videot {
    // Full screen (flag 1) or window of width x height, renderer kind 32 or 16; -1 when there is no window yet.
    std::int32_t (*setMode)(std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t flag, std::int32_t kind);
    void (*freeSystem)();            // close the renderer, restore the desktop mode; the window stays
    std::int32_t (*initSystem)();    // register the class, create the hidden window; -1 when already done
    void (*showFrame)();             // handle at most one window message, present the frame while active
    void (*getFrameBuffer)(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void** out);   // 320 x 240 read-back
    std::int32_t (*done)();          // non-zero once the quit message was seen; stays so
    hwndt (*getHWND)();              // null before initSystem
    void (*setCaption)(const char* text);
};

videot* video_getInterface();
