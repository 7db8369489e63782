// sys_dialog.h -- a small modal dialog window laid out in dialog units: labels, lists and push buttons.
#pragma once

enum class sysControlKind { label, list, button, defaultButton };

struct sysControlt {
    sysControlKind kind;
    int id;                       // what a button reports to the command callback
    int x, y, width, height;      // dialog units
    const char* text;             // a label's or a button's text; labels wrap at blanks
    const char* const* lines;     // a list's lines, drawn in a fixed-pitch font with tabs expanded
    int lineCount;
    int highlight;                // the list line drawn on the highlight colour (and scrolled into view); -1 for none
};

inline constexpr int sysDialogUnit = 2;   // pixels per dialog unit, both ways

// Shows a modal, always-on-top window with the caption and the controls, and runs it until it ends: a button press
// calls command(id); the window ends when that returns false. Enter presses the default button; Escape and the close
// box call command(2). Lists scroll with the mouse wheel. Returns 0 when it ran, -1 when it could not be shown (no
// display, no fonts).
int sys_runDialog(const char* caption, int width, int height, const sysControlt* controls, int count,
                  bool (*command)(int id, void* context), void* context);

// A warning box over the dialog: 250 x 77 dialog units, the text wrapped above a default button OK at (100, 56),
// 50 x 14. True when OK (not the close box or Escape) ended it.
bool sys_warningBox(const char* text, const char* caption);
