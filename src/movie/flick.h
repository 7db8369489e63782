// flick.h -- the 2D movie player.
#pragma once

#include <cstdint>

struct designt;

struct flickt {
    // Draws the movie frame (fractional frames interpolate); 1 once frame lies past the main timeline's last frame.
    std::int32_t (*showDZN)(designt* design, float frame);
    void (*prepareDZN)(designt* design);    // decode and upload the bitmaps; once, after loadDZN
    designt* (*loadDZN)(const char* name);  // a bad or missing movie is fatal
};

flickt* flick_getInterface();
