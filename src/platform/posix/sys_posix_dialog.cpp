// sys_posix_dialog.cpp -- modal dialogs drawn with SDL on a window surface: set-up, events to commands, drawing.
//
// The look follows the classic grey dialog: sunken white lists, raised buttons with a black frame around the default
// one, a proportional font for labels and buttons and a fixed-pitch one for lists.
#include "platform/sys_dialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/posix/sys_posix_local.h"

namespace {

// --- The look ---

constexpr sys::rgbt black{0, 0, 0}, white{255, 255, 255}, face{212, 208, 200}, shadow{128, 128, 128}, light{255, 255, 255},
    darkShadow{64, 64, 64};
constexpr sys::rgbt highlightColour{255, 160, 96};   // the faulting instruction's line

// --- The dialog ---

struct dialogt {
    const sysControlt* controls;
    int count;
    std::vector<int> scroll;     // first line shown, per control
    int pressed;                 // the control a held mouse button went down on; -1 for none
    sys::fontt sans, mono;
    SDL_Window* window;
    SDL_Surface* canvas;         // the whole dialog is drawn here, then copied to the window
    int hover;                   // the control under the mouse; -1 for none
    int mouseX, mouseY;          // where the mouse was last seen
    bool dirty;                  // the window needs drawing again
    bool shown;
};

SDL_Rect pixels(const sysControlt& control)
{
    return {control.x * sysDialogUnit, control.y * sysDialogUnit, control.width * sysDialogUnit, control.height * sysDialogUnit};
}

int visibleLines(const dialogt& d, const sysControlt& control) { return std::max(1, (pixels(control).h - 4) / d.mono.height); }

void clampScroll(dialogt& d, int i)
{
    const int most = std::max(0, d.controls[i].lineCount - visibleLines(d, d.controls[i]));
    d.scroll[static_cast<std::size_t>(i)] = std::clamp(d.scroll[static_cast<std::size_t>(i)], 0, most);
}

int controlAt(const dialogt& d, int x, int y)
{
    for (int i = 0; i < d.count; ++i) {
        const SDL_Rect r = pixels(d.controls[i]);
        const SDL_Point p{x, y};
        if (SDL_PointInRect(&p, &r)) return i;
    }
    return -1;
}

bool isButton(const sysControlt& control)
{
    return control.kind == sysControlKind::button || control.kind == sysControlKind::defaultButton;
}

// --- Drawing ---

void drawList(sys::canvast& c, const dialogt& d, const sysControlt& control, int first)
{
    const SDL_Rect r = pixels(control);
    sys::fill(c, r.x, r.y, r.w, r.h, white);
    sys::frame(c, r.x, r.y, r.w, r.h, shadow, light);
    sys::frame(c, r.x + 1, r.y + 1, r.w - 2, r.h - 2, darkShadow, face);
    const SDL_Rect outer = c.clip;
    c.clip = {r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    const int shown = visibleLines(d, control);
    for (int k = 0; k < shown + 1 && first + k < control.lineCount; ++k) {
        const int line = first + k, y = r.y + 2 + k * d.mono.height;
        if (line == control.highlight) sys::fill(c, r.x + 2, y, r.w - 4, d.mono.height, highlightColour);
        sys::drawText(c, d.mono, r.x + 4, y, control.lines[line], std::strlen(control.lines[line]), black);
    }
    // Where the view is in a longer list: a thin bar along the right edge.
    if (control.lineCount > shown) {
        const int track = r.h - 4;
        const int barHeight = std::max(8, track * shown / control.lineCount);
        const int barTop = (track - barHeight) * first / std::max(1, control.lineCount - shown);
        sys::fill(c, r.x + r.w - 8, r.y + 2, 6, track, face);
        sys::fill(c, r.x + r.w - 7, r.y + 2 + barTop, 4, barHeight, shadow);
    }
    c.clip = outer;
}

void drawButton(sys::canvast& c, const dialogt& d, const sysControlt& control, bool down)
{
    SDL_Rect r = pixels(control);
    sys::fill(c, r.x, r.y, r.w, r.h, face);
    if (control.kind == sysControlKind::defaultButton) {
        sys::frame(c, r.x, r.y, r.w, r.h, black, black);
        r = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    }
    if (down) sys::frame(c, r.x, r.y, r.w, r.h, shadow, shadow);
    else {
        sys::frame(c, r.x, r.y, r.w, r.h, light, darkShadow);
        sys::frame(c, r.x + 1, r.y + 1, r.w - 2, r.h - 2, face, shadow);
    }
    const int w = sys::textWidth(d.sans, control.text, std::strlen(control.text));
    const int shift = down ? 1 : 0;
    sys::drawText(c, d.sans, r.x + (r.w - w) / 2 + shift, r.y + (r.h - d.sans.height) / 2 + shift, control.text, std::strlen(control.text), black);
}

void drawDialog(sys::canvast& c, const dialogt& d)
{
    sys::fill(c, 0, 0, c.surface->w, c.surface->h, face);
    for (int i = 0; i < d.count; ++i) {
        const sysControlt& control = d.controls[i];
        const SDL_Rect r = pixels(control);
        switch (control.kind) {
        case sysControlKind::label:
            sys::drawWrapped(c, d.sans, r.x, r.y, r.w, control.text, black);
            break;
        case sysControlKind::list:
            drawList(c, d, control, d.scroll[static_cast<std::size_t>(i)]);
            break;
        case sysControlKind::button:
        case sysControlKind::defaultButton:
            drawButton(c, d, control, d.pressed == i && d.hover == i);
            break;
        }
    }
}

// The window appears once it has its contents, and is drawn once more after it has appeared.
void present(dialogt& d)
{
    if (d.dirty) {
        sys::canvast canvas{d.canvas, {0, 0, d.canvas->w, d.canvas->h}};
        drawDialog(canvas, d);
        if (SDL_Surface* target = SDL_GetWindowSurface(d.window)) {
            SDL_BlitSurface(d.canvas, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(d.window);
        }
        d.dirty = false;
    }
    if (!d.shown) {
        SDL_ShowWindow(d.window);
        SDL_RaiseWindow(d.window);
        d.shown = true;
        d.dirty = true;
    }
}

// --- Set-up ---

// The fonts, a hidden window of the dialog's size and the canvas; lists open on their highlighted line, in the
// middle of the view. False when any of it cannot be had, with nothing left open.
bool openDialog(dialogt& d, const char* caption, int width, int height)
{
    if (!sys::loadFonts(&d.sans, &d.mono)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    d.window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * sysDialogUnit,
                                height * sysDialogUnit, SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN);
    d.canvas = d.window ? SDL_CreateRGBSurfaceWithFormat(0, width * sysDialogUnit, height * sysDialogUnit, 32,
                                                         SDL_PIXELFORMAT_XRGB8888)
                        : nullptr;
    if (!d.canvas) {
        if (d.window) SDL_DestroyWindow(d.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    for (int i = 0; i < d.count; ++i) {
        if (d.controls[i].kind == sysControlKind::list && d.controls[i].highlight >= 0) {
            d.scroll[static_cast<std::size_t>(i)] = d.controls[i].highlight - visibleLines(d, d.controls[i]) / 2;
            clampScroll(d, i);
        }
    }
    return true;
}

void closeDialog(dialogt& d)
{
    SDL_FreeSurface(d.canvas);
    SDL_DestroyWindow(d.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// --- Events to commands ---

// The window an event belongs to; 0 for events of no window.
Uint32 windowOf(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN: return event.key.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    default: return 0;
    }
}

// The command an event asks for (a button's id; 2 for Escape and the close box), or -1. Mouse moves, the wheel and
// a held button change only what is drawn. Events of another window (a dialog under this one) are passed over.
int commandFor(dialogt& d, const SDL_Event& event)
{
    const Uint32 window = windowOf(event);
    if (window != 0 && window != SDL_GetWindowID(d.window)) return -1;
    int id = -1;
    switch (event.type) {
    case SDL_QUIT:
        id = 2;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) id = 2;
        d.dirty = true;
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) id = 2;
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            for (int i = 0; i < d.count; ++i)
                if (d.controls[i].kind == sysControlKind::defaultButton) id = d.controls[i].id;
        }
        break;
    case SDL_MOUSEMOTION:
        d.mouseX = event.motion.x, d.mouseY = event.motion.y;
        if (controlAt(d, d.mouseX, d.mouseY) != d.hover) d.hover = controlAt(d, d.mouseX, d.mouseY), d.dirty = d.pressed >= 0;
        break;
    case SDL_MOUSEWHEEL: {
        const int i = controlAt(d, d.mouseX, d.mouseY);
        if (i >= 0 && d.controls[i].kind == sysControlKind::list) {
            d.scroll[static_cast<std::size_t>(i)] -= event.wheel.y * 3;
            clampScroll(d, i);
            d.dirty = true;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            d.mouseX = event.button.x, d.mouseY = event.button.y;
            d.hover = controlAt(d, d.mouseX, d.mouseY);
            d.pressed = d.hover >= 0 && isButton(d.controls[d.hover]) ? d.hover : -1;
            d.dirty = true;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && d.pressed >= 0) {
            if (controlAt(d, event.button.x, event.button.y) == d.pressed) id = d.controls[d.pressed].id;
            d.pressed = -1;
            d.dirty = true;
        }
        break;
    default:
        break;
    }
    return id;
}

}  // namespace

int sys_runDialog(const char* caption, int width, int height, const sysControlt* controls, int count,
                  bool (*command)(int id, void* context), void* context)
{
    const auto owner = std::make_unique<dialogt>();
    dialogt& d = *owner;
    d.controls = controls;
    d.count = count;
    d.scroll.assign(static_cast<std::size_t>(count), 0);
    d.pressed = d.hover = -1;
    d.dirty = true;
    if (!openDialog(d, caption, width, height)) return -1;
    for (;;) {
        present(d);
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) break;
        const int id = commandFor(d, event);
        if (id < 0) continue;
        if (!command(id, context)) break;
        d.dirty = true;   // a command may have shown a dialog over this one
    }
    closeDialog(d);
    return 0;
}

namespace {

bool endWarning(int id, void* context)
{
    *static_cast<bool*>(context) = id == 1;
    return false;
}

}  // namespace

// A dialog of its own, so that it looks like the window it is shown over and needs no more than that window does.
bool sys_warningBox(const char* text, const char* caption)
{
    const sysControlt controls[] = {
        {sysControlKind::label, 0, 7, 7, 236, 44, text, nullptr, 0, -1},
        {sysControlKind::defaultButton, 1, 100, 56, 50, 14, "OK", nullptr, 0, -1},
    };
    bool ok = false;
    return sys_runDialog(caption, 250, 77, controls, static_cast<int>(std::size(controls)), endWarning, &ok) == 0 && ok;
}
