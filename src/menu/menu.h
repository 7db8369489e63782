// menu.h -- the start-up menu: the viewer chooses full screen or window, then starts or leaves the show.
#pragma once

#include "core/interfaces.h"

// Shows the menu on the video system's window and returns once the viewer clicks start, with the choice written
// into params (width, height, fullscreen, rendererKind). Leaving or closing the menu ends the process with status 0.
void menu_initMenu(systemParamst* params);
