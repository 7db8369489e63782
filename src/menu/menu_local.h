// menu_local.h -- the menu's state and steps, shared by its own files and its tests.
#pragma once

#include <cstdint>

#include "core/interfaces.h"
#include "image/image.h"
#include "menu/menu.h"
#include "platform/sys_gdi.h"
#include "platform/sys_window.h"

namespace menu {

struct statet {
    systemParamst* menuParams;   // the record being filled
    hwndt hWnd;                  // the video system's window
    windowProct oldWndProc;      // its procedure, put back at the end
    std::int32_t wWidth, wHeight;           // menu window size
    std::int32_t menuX, menuY;              // menu window position on the screen
    std::int32_t screenWidth, screenHeight;
    hdct desktopDC;
    hdct backgroundDC;           // holds the screen copy
    hdct windowDC;
    hdct menuDC;                 // the menu picture being composed
    std::uint32_t* menuBits;     // its pixels, bottom row first, 0xAARRGGBB
    imaget mainNav, nav1, nav2;
    imaget* selection;           // nav2: full screen chosen; nav1: window chosen
    float fade;                  // blend strength of the images, 0 to 1
    std::int32_t go;             // start was clicked
    std::int32_t clickX, clickY; // client position of the last left-button press
    std::uint32_t buttons;       // button state of the last mouse move (mkLButton)
    std::int32_t backgroundDirty;   // the screen copy is taken at the next paint
};

extern statet state;

// One click region: strictly inside left < x < right, top < y < bottom, in client coordinates.
struct regiont {
    std::int32_t left, top, right, bottom;
    void (*onClick)();
    void (*onOver)();
    void (*offOver)();
};

// Draws image scaled to w x h at (x, y) into the menu picture (rows counted from the bottom), blended with the
// image's own alpha times alpha (below 0: full strength).
void k3d_RenderImage(float x, float y, float w, float h, float alpha, imaget* image);

}  // namespace menu

void menu_loadData();
void menu_initMenuDCs();
void menu_initWindowProps();
void menu_paint();
void menu_onHitRun();
void menu_onOverRun();
std::int32_t menu_alphaTest(std::int32_t x, std::int32_t y, imaget* image);
std::intptr_t menu_WndProc(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam);
void menu_exit();
void menu_go();
void menu_fullscreen();
void menu_window();
void menu_nop();
