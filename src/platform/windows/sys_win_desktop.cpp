// sys_win_desktop.cpp -- reading the screen through GDI and shaping windows with a window region.
//
// A window shows its own pixels from the moment it appears, drawn or not, so the screen under it cannot be read
// while it is there. The screen is therefore read once just before the program's window appears, and copies of the
// screen take the area the window covers from that reading.
#include "platform/sys_native.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct screent {
    std::vector<std::uint32_t> pixels;   // top row first, 0x00RRGGBB
    int width, height;                   // 0 when nothing was read
};
screent beneath;   // the screen just before the window last appeared

HWND nativeWindow(SDL_Window* window)
{
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

// The region of a width x height top-down mask's set pixels: one rectangle for each run of them in a row.
HRGN maskRegion(const std::uint8_t* mask, int width, int height)
{
    std::vector<RECT> runs;
    for (int j = 0; j < height; ++j) {
        const std::uint8_t* row = mask + static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
        for (int i = 0; i < width;) {
            if (!row[i]) {
                ++i;
                continue;
            }
            const int start = i;
            while (i < width && row[i]) ++i;
            runs.push_back({start, j, i, j + 1});
        }
    }
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    RGNDATAHEADER header{};
    header.dwSize = sizeof header;
    header.iType = RDH_RECTANGLES;
    header.nCount = static_cast<DWORD>(runs.size());
    header.nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    header.rcBound = {0, 0, width, height};
    std::memcpy(data.data(), &header, sizeof header);
    if (!runs.empty()) std::memcpy(data.data() + sizeof header, runs.data(), runs.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

// The screen area (x, y, width, height) through GDI, top-down 0x00RRGGBB; false where it leaves the screen or cannot
// be read.
bool readScreen(int x, int y, int width, int height, std::uint32_t* out)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > GetSystemMetrics(SM_CXSCREEN) ||
        y + height > GetSystemMetrics(SM_CYSCREEN))
        return false;
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;   // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool read = memory && bitmap && bits;
    if (read) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        read = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY) != 0;
        GdiFlush();
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (std::size_t i = 0, n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); read && i < n; ++i)
            out[i] = pixels[i] & 0x00FFFFFFu;
        SelectObject(memory, previous);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return read;
}

}  // namespace

namespace sys {

void windowAppearing(SDL_Window*)
{
    beneath.width = GetSystemMetrics(SM_CXSCREEN);
    beneath.height = GetSystemMetrics(SM_CYSCREEN);
    beneath.pixels.resize(static_cast<std::size_t>(std::max(beneath.width, 0)) *
                          static_cast<std::size_t>(std::max(beneath.height, 0)));
    if (!readScreen(0, 0, beneath.width, beneath.height, beneath.pixels.data())) beneath.width = beneath.height = 0;
}

bool captureScreen(SDL_Window* window, int x, int y, int width, int height, std::uint32_t* out)
{
    if (!readScreen(x, y, width, height, out)) return false;
    HWND native = nativeWindow(window);
    RECT covered;
    if (!native || !IsWindowVisible(native) || IsIconic(native) || !GetWindowRect(native, &covered)) return true;
    const int top = std::max({y, static_cast<int>(covered.top), 0});
    const int bottom = std::min({y + height, static_cast<int>(covered.bottom), beneath.height});
    const int left = std::max({x, static_cast<int>(covered.left), 0});
    const int right = std::min({x + width, static_cast<int>(covered.right), beneath.width});
    for (int j = top; j < bottom; ++j)
        for (int i = left; i < right; ++i)
            out[static_cast<std::size_t>(j - y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i - x)] =
                beneath.pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(beneath.width) + static_cast<std::size_t>(i)];
    return true;
}

void shapeWindow(SDL_Window* window, const std::uint8_t* mask, int width, int height)
{
    HWND native = nativeWindow(window);
    if (!native) return;
    HRGN region = mask ? maskRegion(mask, width, height) : nullptr;
    if (mask && !region) return;
    if (!SetWindowRgn(native, region, TRUE) && region) DeleteObject(region);   // once set, the system owns it
}

}  // namespace sys
