// sys_dialog.cpp -- modal dialogs drawn with SDL on a window surface, text set with FreeType.
//
// The look follows the classic grey dialog: sunken white lists, raised buttons with a black frame around the default
// one, a proportional font for labels and buttons and a fixed-pitch one for lists.
#include "platform/sys_dialog.h"

#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// --- Fonts ---

struct glypht {
    int width, rows, left, top, advance;   // pixels; top counts up from the baseline
    std::vector<std::uint8_t> coverage;    // width x rows, 0-255
};

struct fontt {
    std::array<glypht, 128> glyphs;        // printable ASCII; others draw as '?'
    int ascent, height;
    bool loaded;
};

constexpr const char* sansFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "/usr/share/fonts/TTF/DejaVuSans.ttf"};
constexpr const char* monoFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                     "/usr/share/fonts/TTF/DejaVuSansMono.ttf"};

// Opens the first of the files that FreeType accepts and copies its glyphs out, so the font needs
// neither the face nor the library afterwards. False when none opens; a single character that
// fails to load is skipped and keeps its empty glyph.
bool loadFont(FT_Library library, const char* const* files, int fileCount, int pixelSize, fontt* font)
{
    FT_Face face = nullptr;
    for (int i = 0; i < fileCount && !face; ++i) {
        if (FT_New_Face(library, files[i], 0, &face) != 0) face = nullptr;
    }
    if (!face) return false;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    // FreeType gives these metrics in 64ths of a pixel, so the shift by 6 makes whole pixels. The
    // descender is negative, so subtracting it adds the part below the baseline: 704 - (-192) =
    // 896, which is 14 pixels.
    font->ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    font->height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    for (int c = 32; c < 127; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        glypht& g = font->glyphs[static_cast<std::size_t>(c)];
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.coverage.resize(static_cast<std::size_t>(g.width * g.rows));
        // Copied row by row because FreeType's rows are pitch bytes apart, which can be more than
        // the width, while coverage is packed tight.
        for (int y = 0; y < g.rows; ++y)
            std::memcpy(g.coverage.data() + y * g.width, slot->bitmap.buffer + y * slot->bitmap.pitch, static_cast<std::size_t>(g.width));
    }
    FT_Done_Face(face);
    font->loaded = true;
    return true;
}

// --- Drawing on a 32-bit surface ---

struct rgbt {
    std::uint8_t r, g, b;
};
constexpr rgbt black{0, 0, 0}, white{255, 255, 255}, face{212, 208, 200}, shadow{128, 128, 128}, light{255, 255, 255},
    darkShadow{64, 64, 64};
constexpr rgbt highlightColour{255, 160, 96};   // the faulting instruction's line

struct canvast {
    SDL_Surface* surface;
    SDL_Rect clip;
};

// Trims the rectangle to the canvas's clip first, so callers may pass one that sticks out or lies
// wholly outside.
void fill(canvast& c, int x, int y, int w, int h, rgbt colour)
{
    SDL_Rect r{x, y, w, h};
    SDL_IntersectRect(&r, &c.clip, &r);
    SDL_FillRect(c.surface, &r, SDL_MapRGB(c.surface->format, colour.r, colour.g, colour.b));
}

// Mixes the colour into one pixel by alpha, 0 to 255. The clip test also keeps the write inside
// the pixel memory, so the clip must never reach beyond the surface.
void blendPixel(canvast& c, int x, int y, rgbt colour, int alpha)
{
    if (x < c.clip.x || y < c.clip.y || x >= c.clip.x + c.clip.w || y >= c.clip.y + c.clip.h || alpha == 0) return;
    // The row offset is in bytes and the column offset in 32-bit pixels, hence the cast between
    // the two.
    auto* pixel = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(c.surface->pixels) + y * c.surface->pitch) + x;
    std::uint8_t r, g, b;
    SDL_GetRGB(*pixel, c.surface->format, &r, &g, &b);
    // Black over white at alpha 128 gives 255 + (0 - 255) * 128 / 255 = 127.
    const auto mix = [alpha](int from, int to) { return static_cast<std::uint8_t>(from + (to - from) * alpha / 255); };
    *pixel = SDL_MapRGB(c.surface->format, mix(r, colour.r), mix(g, colour.g), mix(b, colour.b));
}

// The advance of one character whose left edge is x pixels from the start of its text. Only a tab
// depends on x: it reaches to the next multiple of eight blanks. With a 6-pixel blank the stops
// are 48 apart, so a tab at 50 is 46 wide and one at 48 is a full 48.
int charWidth(const fontt& font, char ch, int x)
{
    if (ch == '\t') {
        const int tab = font.glyphs[' '].advance * 8;
        return tab - x % tab;
    }
    // Made unsigned so that bytes above 127 fail the range test and become '?' instead of indexing
    // with a negative number.
    const auto c = static_cast<unsigned char>(ch);
    return font.glyphs[c >= 32 && c < 127 ? c : '?'].advance;
}

// Passes the running width on to charWidth, so tabs measure as they will be drawn by drawText.
int textWidth(const fontt& font, const char* text, std::size_t length)
{
    int width = 0;
    for (std::size_t i = 0; i < length; ++i) width += charWidth(font, text[i], width);
    return width;
}

// Here y is the top of the line, not the baseline. The pen counts from x rather than from the
// canvas edge, which keeps tab stops the same wherever the text is placed.
void drawText(canvast& c, const fontt& font, int x, int y, const char* text, std::size_t length, rgbt colour)
{
    int pen = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch != '\t') {
            const glypht& g = font.glyphs[ch >= 32 && ch < 127 ? ch : '?'];
            // The baseline is ascent pixels below y and the glyph starts top pixels above it: with
            // y 10, ascent 11 and top 9 the first row is at 12.
            const int gx = x + pen + g.left, gy = y + font.ascent - g.top;
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col) blendPixel(c, gx + col, gy + row, colour, g.coverage[static_cast<std::size_t>(row * g.width + col)]);
        }
        pen += charWidth(font, text[i], pen);
    }
}

// Text broken at blanks into lines no wider than width.
void drawWrapped(canvast& c, const fontt& font, int x, int y, int width, const char* text, rgbt colour)
{
    const std::size_t length = std::strlen(text);
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start, lastBreak = start;
        // Takes one more character as long as the line still fits, noting the last place where it
        // may end. For "one two" with room for six characters, end stops at 6 and lastBreak at 3,
        // so the line becomes "one".
        while (end < length && textWidth(font, text + start, end - start + 1) <= width) {
            ++end;
            if (end == length || text[end] == ' ') lastBreak = end;
        }
        if (end < length && lastBreak > start) end = lastBreak;
        // A word too long for the line is cut where it stops fitting. When not even one character
        // fits, one is drawn all the same, or the loop would never advance.
        if (end == start) end = start + 1;
        drawText(c, font, x, y, text + start, end - start, colour);
        y += font.height;
        start = end;
        while (start < length && text[start] == ' ') ++start;
    }
}

// A one-pixel outline inside the rectangle. The bottom and right edges are drawn last and so own
// the top-right and bottom-left corners.
void frame(canvast& c, int x, int y, int w, int h, rgbt topLeft, rgbt bottomRight)
{
    fill(c, x, y, w, 1, topLeft);
    fill(c, x, y, 1, h, topLeft);
    fill(c, x, y + h - 1, w, 1, bottomRight);
    fill(c, x + w - 1, y, 1, h, bottomRight);
}

// --- The dialog ---

struct dialogt {
    // Borrowed from the caller: the array, its texts and its lines must stay alive while the
    // dialog runs.
    const sysControlt* controls;
    int count;
    std::vector<int> scroll;     // first line shown, per control
    int pressed;                 // the control a held mouse button went down on; -1 for none
    fontt sans, mono;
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

// Whole lines that fit between the two-pixel borders at top and bottom. At least 1, even for a
// list too low for a line, so scrolling and the bar have a usable count.
int visibleLines(const dialogt& d, const sysControlt& control) { return std::max(1, (pixels(control).h - 4) / d.mono.height); }

// Keeps the first line shown between 0 and the one that puts the last line at the bottom of the
// view: 40 lines with 16 visible allow 0 to 24. A list that fits whole stays at 0. Call it after
// every change to scroll, since drawList uses the value as an index unchecked.
void clampScroll(dialogt& d, int i)
{
    const int most = std::max(0, d.controls[i].lineCount - visibleLines(d, d.controls[i]));
    d.scroll[static_cast<std::size_t>(i)] = std::clamp(d.scroll[static_cast<std::size_t>(i)], 0, most);
}

// Where controls overlap, the earliest in the array gets the mouse, although drawDialog paints the
// later ones on top.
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

void drawList(canvast& c, const dialogt& d, const sysControlt& control, int first)
{
    const SDL_Rect r = pixels(control);
    fill(c, r.x, r.y, r.w, r.h, white);
    frame(c, r.x, r.y, r.w, r.h, shadow, light);
    frame(c, r.x + 1, r.y + 1, r.w - 2, r.h - 2, darkShadow, face);
    const SDL_Rect outer = c.clip;
    // Narrowed to the inside of the border, so that long lines and a partly visible last one do
    // not paint over it. The old clip is put back at the end for the controls that follow.
    c.clip = {r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    const int shown = visibleLines(d, control);
    // One line more than fits is drawn, to fill the strip left below the last whole line.
    for (int k = 0; k < shown + 1 && first + k < control.lineCount; ++k) {
        const int line = first + k, y = r.y + 2 + k * d.mono.height;
        if (line == control.highlight) fill(c, r.x + 2, y, r.w - 4, d.mono.height, highlightColour);
        drawText(c, d.mono, r.x + 4, y, control.lines[line], std::strlen(control.lines[line]), black);
    }
    // Where the view is in a longer list: a thin bar along the right edge.
    if (control.lineCount > shown) {
        const int track = r.h - 4;
        // The bar's share of the track is the visible share of the lines, but at least 8 pixels.
        // With a track of 196, 16 of 40 lines shown gives 78; at the last position, first = 24,
        // its top is (196 - 78) * 24 / 24 = 118, so it ends exactly at the bottom.
        const int barHeight = std::max(8, track * shown / control.lineCount);
        const int barTop = (track - barHeight) * first / std::max(1, control.lineCount - shown);
        fill(c, r.x + r.w - 8, r.y + 2, 6, track, face);
        fill(c, r.x + r.w - 7, r.y + 2 + barTop, 4, barHeight, shadow);
    }
    c.clip = outer;
}

void drawButton(canvast& c, const dialogt& d, const sysControlt& control, bool down)
{
    SDL_Rect r = pixels(control);
    fill(c, r.x, r.y, r.w, r.h, face);
    if (control.kind == sysControlKind::defaultButton) {
        frame(c, r.x, r.y, r.w, r.h, black, black);
        // The black frame takes the outer pixel, so the raised edge and the centred text move
        // inside it.
        r = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    }
    if (down) frame(c, r.x, r.y, r.w, r.h, shadow, shadow);
    else {
        frame(c, r.x, r.y, r.w, r.h, light, darkShadow);
        frame(c, r.x + 1, r.y + 1, r.w - 2, r.h - 2, face, shadow);
    }
    const int w = textWidth(d.sans, control.text, std::strlen(control.text));
    // The text moves a pixel right and down with the button while it is held.
    const int shift = down ? 1 : 0;
    drawText(c, d.sans, r.x + (r.w - w) / 2 + shift, r.y + (r.h - d.sans.height) / 2 + shift, control.text, std::strlen(control.text), black);
}

void drawDialog(canvast& c, const dialogt& d)
{
    fill(c, 0, 0, c.surface->w, c.surface->h, face);
    for (int i = 0; i < d.count; ++i) {
        const sysControlt& control = d.controls[i];
        const SDL_Rect r = pixels(control);
        switch (control.kind) {
        case sysControlKind::label:
            drawWrapped(c, d.sans, r.x, r.y, r.w, control.text, black);
            break;
        case sysControlKind::list:
            drawList(c, d, control, d.scroll[static_cast<std::size_t>(i)]);
            break;
        case sysControlKind::button:
        case sysControlKind::defaultButton:
            // A held button looks pressed only while the mouse is over it, which matches when
            // letting go would count.
            drawButton(c, d, control, d.pressed == i && d.hover == i);
            break;
        }
    }
}

// The window appears once it has its contents, and is drawn once more after it has appeared.
void present(dialogt& d)
{
    if (d.dirty) {
        canvast canvas{d.canvas, {0, 0, d.canvas->w, d.canvas->h}};
        drawDialog(canvas, d);
        // Asked for at each drawing, because SDL may replace a window's surface when the window
        // changes.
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
        // The second drawing happens at the next call, which sys_runDialog makes after the next
        // event.
        d.dirty = true;
    }
}

// --- Set-up ---

bool loadFonts(dialogt& d)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return false;
    const bool fonts = loadFont(library, sansFiles, std::size(sansFiles), 12, &d.sans) &&
                       loadFont(library, monoFiles, std::size(monoFiles), 10, &d.mono);
    // The glyphs are already copied into the two fonts, so the library can go whether or not
    // loading succeeded.
    FT_Done_FreeType(library);
    return fonts;
}

// The fonts, a hidden window of the dialog's size and the canvas; lists open on their highlighted line, in the
// middle of the view. False when any of it cannot be had, with nothing left open.
bool openDialog(dialogt& d, const char* caption, int width, int height)
{
    // Fonts come first because they need no video, so a failure here leaves nothing to undo.
    if (!loadFonts(d)) return false;
    // SDL counts these starts, so a dialog over another one, or over a running program's window,
    // leaves video running when it ends. Each success needs exactly one SDL_QuitSubSystem.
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

// Only for a dialog that openDialog returned true for; on failure openDialog has already cleaned
// up. The surface got from the window belongs to SDL and is not freed here.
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
    // Events of no window, the request to quit among them, have ID 0 and pass this test.
    if (window != 0 && window != SDL_GetWindowID(d.window)) return -1;
    int id = -1;
    switch (event.type) {
    case SDL_QUIT:
        id = 2;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) id = 2;
        // Any window event, such as being uncovered, may mean that the contents are lost, so all
        // of them cause a redraw.
        d.dirty = true;
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) id = 2;
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            // Without a default button Enter does nothing; with several, the last one in the array
            // wins.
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
            // Three lines per wheel step. SDL counts turning away from the user as positive, which
            // moves the view towards the first line.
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
            // Only buttons can be pressed, so everything that reads pressed may take its control
            // to be a button.
            d.pressed = d.hover >= 0 && isButton(d.controls[d.hover]) ? d.hover : -1;
            d.dirty = true;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && d.pressed >= 0) {
            // The release counts only over the button that was pressed, so sliding off before
            // letting go cancels the click.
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
    // On the heap because two full glyph tables are large for a stack. make_unique also zeroes the
    // plain fields, so a glyph that was never loaded has no size and no advance.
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
        // Negative means no command, so a button's id must be zero or more to reach the callback.
        if (id < 0) continue;
        if (!command(id, context)) break;
        // That dialog's loop reads the same event queue and drops this window's events, redraw
        // requests included, so the redraw is forced here.
        d.dirty = true;   // a command may have shown a dialog over this one
    }
    closeDialog(d);
    return 0;
}

namespace {

// Stores whether the OK button, id 1, was the one, and ends the box on any command.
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
    // Stays false when the box cannot be shown, so failure reads as not confirmed.
    bool ok = false;
    return sys_runDialog(caption, 250, 77, controls, static_cast<int>(std::size(controls)), endWarning, &ok) == 0 && ok;
}
