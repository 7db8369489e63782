// menu.cpp -- the start-up menu: a small shaped panel, blended over a copy of the screen, on the video window.
//
// The menu borrows the video system's window before any display mode is set, makes it a 107 x 140 borderless
// window in the middle of the screen and runs its own message loop on it until start is clicked. Every paint
// composes the picture in software: the screen area under the window, then the images blended on top at the
// current fade level.
#include "menu/menu.h"

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "menu/menu_local.h"
#include "platform/sys.h"
#include "video/video.h"

namespace menu {
statet state;
}

namespace {

// The menu works on its state by the variables' own names.
auto& [menuParams, hWnd, oldWndProc, wWidth, wHeight, menuX, menuY, screenWidth, screenHeight, desktopDC, backgroundDC,
       windowDC, menuDC, menuBits, mainNav, nav1, nav2, selection, fade, go, clickX, clickY, buttons,
       backgroundDirty] = menu::state;

// The four click regions in client coordinates; a point on a border is outside.
constexpr menu::regiont regions[] = {
    {10, 113, 29, 123, menu_exit, menu_nop, menu_nop},         // leave
    {10, 129, 38, 139, menu_go, menu_nop, menu_nop},           // start
    {10, 73, 58, 83, menu_fullscreen, menu_nop, menu_nop},     // full screen
    {10, 84, 58, 92, menu_window, menu_nop, menu_nop},         // window
};

bool inside(const menu::regiont& region, std::int32_t x, std::int32_t y)
{
    return region.left < x && x < region.right && region.top < y && y < region.bottom;
}

// A press on an opaque pixel of the panel, held while the cursor moves, carries the window along.
void dragStep()
{
    int x, y;
    sys_getCursorPos(&x, &y);
    if (!(buttons & mkLButton) || menu_alphaTest(clickX, clickY, &mainNav) != 1) return;
    menuX = x - clickX;
    menuY = y - clickY;
    sys_moveWindow(hWnd, menuX, menuY, wWidth, wHeight, true);
}

// The contexts and bitmaps are the menu's alone; they go once it is over.
void releaseDCs()
{
    for (hdct* dc : {&backgroundDC, &menuDC}) {
        sys_deleteObject(sys_selectObject(*dc, nullptr));
        sys_deleteDC(*dc);
        *dc = nullptr;
    }
    menuBits = nullptr;
}

}  // namespace

void menu_exit() { sys_exitProcess(0); }
void menu_go() { go = 1; }
void menu_nop() {}

void menu_fullscreen()
{
    menuParams->width = 640;
    menuParams->height = 480;
    menuParams->fullscreen = 1;
    selection = &nav2;
}

void menu_window()
{
    menuParams->width = 640;
    menuParams->height = 480;
    menuParams->fullscreen = 0;
    selection = &nav1;
}

void menu_loadData()
{
    const struct {
        const char* name;
        imaget* image;
    } pictures[] = {{"menu\\main_nav.tga", &mainNav}, {"menu\\nav_1.tga", &nav1}, {"menu\\nav_2.tga", &nav2}};
    for (const auto& picture : pictures) {
        *picture.image = {};
        interfaces.image->loadImage(picture.name, picture.image);
        interfaces.image->swapColors(picture.image);   // red, green, blue, alpha to the bitmaps' blue, green, red, alpha
    }
    selection = &nav2;
}

void menu_initMenuDCs()
{
    screenWidth = sys_getSystemMetrics(SM_CXSCREEN);
    screenHeight = sys_getSystemMetrics(SM_CYSCREEN);
    desktopDC = sys_getDesktopDC();
    backgroundDC = sys_createCompatibleDC(desktopDC);
    sys_selectObject(backgroundDC, sys_createDIBSection(desktopDC, screenWidth, -screenHeight, nullptr));   // top-down
    menuX = screenWidth / 2 - wWidth / 2;
    menuY = screenHeight / 2 - wHeight / 2;
    sys_setWindowExStyle(hWnd, wsExTopmost);
    sys_setWindowPos(hWnd, menuX, menuY, wWidth, wHeight);
    sys_invalidateWindow(hWnd);   // shown: it needs painting
    sys_setFocus(hWnd);
    windowDC = sys_getDC(hWnd);
    menuDC = sys_createCompatibleDC(windowDC);
    void* bits = nullptr;
    sys_selectObject(menuDC, sys_createDIBSection(windowDC, wWidth, wHeight, &bits));   // bottom-up
    menuBits = static_cast<std::uint32_t*>(bits);
}

void menu_initWindowProps()
{
    oldWndProc = sys_setWindowProc(hWnd, menu_WndProc);
    sys_setWindowShape(hWnd, static_cast<const std::uint32_t*>(mainNav.raw.ptr), mainNav.width, mainNav.height);
}

// clang-format off
void menu_initMenu(systemParamst* params)
{
    menuParams = params;
    params->width = 640;
    params->height = 480;
    params->fullscreen = 1;
    params->rendererKind = rendererOpenGL;
    wWidth = 107;
    wHeight = 140;
    go = 0;
    buttons = 0;
    fade = 0.0f;
    backgroundDirty = 1;
    menu_loadData();
    CHECK(nonZero, error_fatal, (int)(hWnd = interfaces.video->getHWND()));
    sys_setWindowStyle(hWnd, wsPopup);
    menu_initMenuDCs();
    menu_initWindowProps();
    const std::uint32_t start = sys_getTickCount();
    while (!go) {
        messaget msg;
        if (sys_peekMessage(&msg)) {
            if (msg.message == windowMessage::quit) {
                if (!go) menu_exit();
                break;
            }
            sys_dispatchMessage(&msg);
        } else {
            sys_waitMessage();
        }
        const float t = static_cast<float>(sys_getTickCount() - start) * 0.001f;
        fade = t < 2.0f ? t * 0.5f : 1.0f;
    }
    sys_showWindow(hWnd, showCommand::hide);
    sys_setWindowShape(hWnd, nullptr, 0, 0);
    sys_setWindowProc(hWnd, oldWndProc);
    releaseDCs();
}

void menu_paint()
{
    if (backgroundDirty) {
        BitBlt(backgroundDC, 0, 0, screenWidth, screenHeight, desktopDC, 0, 0, SRCCOPY);
        backgroundDirty = 0;
    }
    CHECK(nonZero, error_fatal, BitBlt(menuDC,0,0,wWidth,wHeight,backgroundDC,menuX,menuY,SRCCOPY));
    menu::k3d_RenderImage(0, 0, static_cast<float>(mainNav.width), static_cast<float>(mainNav.height), fade, &mainNav);
    menu::k3d_RenderImage(10, 50, static_cast<float>(selection->width), static_cast<float>(selection->height), fade, selection);
    CHECK(nonZero, error_fatal, BitBlt(windowDC,0,0,wWidth,wHeight,menuDC,0,0,SRCCOPY));
}
// clang-format on

void menu_onHitRun()
{
    for (const auto& region : regions)
        if (inside(region, clickX, clickY)) region.onClick();
}

void menu_onOverRun()
{
    int x, y;
    sys_getCursorPos(&x, &y);
    sys_screenToClient(hWnd, &x, &y);
    for (const auto& region : regions) (inside(region, x, y) ? region.onOver : region.offOver)();
}

std::int32_t menu_alphaTest(std::int32_t x, std::int32_t y, imaget* image)
{
    if (x < 0 || y < 0 || x >= image->width || y >= image->height || !image->raw) return 0;
    const auto* pixels = static_cast<const std::uint32_t*>(image->raw.ptr);   // bottom row first
    return (pixels[(image->height - y - 1) * image->width + x] >> 24) != 0 ? 1 : 0;
}

std::intptr_t menu_WndProc(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case windowMessage::mouseMove:
        buttons = static_cast<std::uint32_t>(wParam);
        menu_onOverRun();
        return 0;
    case windowMessage::lButtonDown:
        clickX = static_cast<std::int32_t>(loWord(static_cast<std::uintptr_t>(lParam)));
        clickY = static_cast<std::int32_t>(hiWord(static_cast<std::uintptr_t>(lParam)));
        menu_onHitRun();
        return 0;
    case windowMessage::paint:   // never validated, so paints keep coming: the fade and the drag run on them
        dragStep();
        menu_onOverRun();
        menu_paint();
        return 0;
    case windowMessage::activateApp:
        if (loWord(wParam) == 0) {
            sys_showWindow(hWnd, showCommand::minimize);
        } else {
            BitBlt(backgroundDC, 0, 0, screenWidth, screenHeight, desktopDC, 0, 0, SRCCOPY);
            sys_showWindow(hWnd, showCommand::restore);
        }
        return 0;
    case windowMessage::move:
        return 0;
    case windowMessage::close:
        sys_postQuitMessage(0);
        return 0;
    default:
        return sys_defWindowProc(window, message, wParam, lParam);
    }
}
