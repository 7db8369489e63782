// sys_win_dialog.cpp -- modal dialogs through the system's dialog manager: a template made in memory from the
// controls, lists the dialog draws itself (a fixed-pitch font, tabs expanded, one line on the highlight colour), and
// the system's message box for warnings.
#include "platform/sys_dialog.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr COLORREF highlightColour = RGB(255, 160, 96);   // the faulting instruction's line
constexpr int minimumLineHeight = 11;

struct dialogt {
    const sysControlt* controls;
    int count;
    bool (*command)(int id, void* context);
    void* context;
    HFONT mono;        // the lists' font
    int lineHeight;    // pixels per list line
};

// The dialog being run. Lists ask for their line height while the dialog is made, before it has its data.
dialogt* active;
HWND activeWindow;

std::wstring widen(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// --- The template: a dialog header, then one item per control, each on a 4-byte boundary ---

struct templatet {
    std::vector<WORD> words;

    void word(WORD w) { words.push_back(w); }
    void dword(DWORD d) { word(LOWORD(d)), word(HIWORD(d)); }
    void text(const std::wstring& s)
    {
        for (wchar_t c : s) word(static_cast<WORD>(c));
        word(0);
    }
    void align() { if (words.size() % 2) word(0); }
};

void addItem(templatet& t, DWORD style, const sysControlt& c, WORD classAtom, const char* text)
{
    t.align();
    t.dword(style | WS_CHILD | WS_VISIBLE);
    t.dword(0);
    for (int v : {c.x, c.y, c.width, c.height}) t.word(static_cast<WORD>(v));
    t.word(static_cast<WORD>(c.id));
    t.word(0xFFFF), t.word(classAtom);   // a predefined class, by its atom
    t.text(text ? widen(text) : std::wstring());
    t.word(0);                          // no creation data
}

templatet makeTemplate(const char* caption, int width, int height, const sysControlt* controls, int count)
{
    templatet t;
    t.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    t.dword(WS_EX_TOPMOST);
    t.word(static_cast<WORD>(count));
    for (int v : {0, 0, width, height}) t.word(static_cast<WORD>(v));
    t.word(0);   // no menu
    t.word(0);   // the dialog class
    t.text(widen(caption));
    t.word(8);
    t.text(L"MS Sans Serif");
    constexpr WORD button = 0x0080, staticText = 0x0082, listBox = 0x0083;
    for (int i = 0; i < count; ++i) {
        const sysControlt& c = controls[i];
        switch (c.kind) {
        case sysControlKind::label: addItem(t, SS_LEFT | SS_NOPREFIX, c, staticText, c.text); break;
        case sysControlKind::list:
            addItem(t, WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, c, listBox,
                    nullptr);
            break;
        case sysControlKind::button: addItem(t, WS_TABSTOP | BS_PUSHBUTTON, c, button, c.text); break;
        case sysControlKind::defaultButton: addItem(t, WS_TABSTOP | BS_DEFPUSHBUTTON, c, button, c.text); break;
        }
    }
    return t;
}

// --- The lists ---

const sysControlt* controlWithId(const dialogt& d, UINT id)
{
    for (int i = 0; i < d.count; ++i)
        if (d.controls[i].kind == sysControlKind::list && static_cast<UINT>(d.controls[i].id) == id) return &d.controls[i];
    return nullptr;
}

// Fills the lists; each opens on its highlighted line, in the middle of the view.
void fillLists(HWND window, const dialogt& d)
{
    for (int i = 0; i < d.count; ++i) {
        const sysControlt& c = d.controls[i];
        if (c.kind != sysControlKind::list) continue;
        const HWND list = GetDlgItem(window, c.id);
        if (!list) continue;
        SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(d.mono), FALSE);
        for (int line = 0; line < c.lineCount; ++line)
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(c.lines[line]).c_str()));
        if (c.highlight >= 0) {
            RECT inside{};
            GetClientRect(list, &inside);
            const int shown = std::max(1, static_cast<int>(inside.bottom - inside.top) / d.lineHeight);
            SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, c.highlight - shown / 2)), 0);
        }
    }
}

void drawLine(const dialogt& d, const DRAWITEMSTRUCT& item)
{
    const sysControlt* control = controlWithId(d, item.CtlID);
    if (!control || item.itemID == static_cast<UINT>(-1)) return;
    RECT area = item.rcItem;
    const bool highlighted = static_cast<int>(item.itemID) == control->highlight;
    const HBRUSH fill = highlighted ? CreateSolidBrush(highlightColour) : GetSysColorBrush(COLOR_WINDOW);
    FillRect(item.hDC, &area, fill);
    if (highlighted) DeleteObject(fill);
    const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    if (length <= 0) return;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    const HGDIOBJ before = SelectObject(item.hDC, d.mono);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, RGB(0, 0, 0));
    area.left += 2;
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(length), &area, DT_EXPANDTABS | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(item.hDC, before);
}

INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!active) return FALSE;
    dialogt& d = *active;
    switch (message) {
    case WM_INITDIALOG:
        activeWindow = window;
        fillLists(window, d);
        return TRUE;
    case WM_MEASUREITEM: {
        auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item.CtlType != ODT_LISTBOX) return FALSE;
        item.itemHeight = static_cast<UINT>(d.lineHeight);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlType != ODT_LISTBOX) return FALSE;
        drawLine(d, item);   // every action draws the whole line: the lists show no selection and no focus
        return TRUE;
    }
    case WM_COMMAND:
        // Buttons, Enter (the default button's id) and Escape or the close box (2); the lists' notices are not commands.
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        if (!d.command(LOWORD(wParam), d.context)) EndDialog(window, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// The lists' font: Lucida Console 10 pixels high, or whatever fixed-pitch font the system puts in its place.
HFONT makeListFont(int* lineHeight)
{
    HFONT font = CreateFontW(10, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Lucida Console");
    if (!font) font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    *lineHeight = minimumLineHeight;
    if (const HDC screen = GetDC(nullptr)) {
        const HGDIOBJ before = SelectObject(screen, font);
        TEXTMETRICW metrics{};
        if (GetTextMetricsW(screen, &metrics)) *lineHeight = std::max<int>(minimumLineHeight, metrics.tmHeight + 1);
        SelectObject(screen, before);
        ReleaseDC(nullptr, screen);
    }
    return font;
}

}  // namespace

int sys_runDialog(const char* caption, int width, int height, const sysControlt* controls, int count,
                  bool (*command)(int id, void* context), void* context)
{
    dialogt d{controls, count, command, context, nullptr, minimumLineHeight};
    d.mono = makeListFont(&d.lineHeight);
    const templatet t = makeTemplate(caption, width, height, controls, count);
    // The template must start on a 4-byte boundary: a vector of DWORDs holds a copy.
    std::vector<DWORD> aligned((t.words.size() + 1) / 2, 0);
    std::copy(t.words.begin(), t.words.end(), reinterpret_cast<WORD*>(aligned.data()));
    dialogt* outer = active;
    const HWND outerWindow = activeWindow;
    active = &d;
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(aligned.data()),
                                                   nullptr, dialogProc, 0);
    active = outer;
    activeWindow = outerWindow;
    DeleteObject(d.mono);
    return result == -1 ? -1 : 0;
}

// The system's warning box, over the dialog when one is shown. Its only button is OK, which every way out of it
// answers.
bool sys_warningBox(const char* text, const char* caption)
{
    return MessageBoxW(activeWindow, widen(text).c_str(), widen(caption).c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST) == IDOK;
}
