// math_records.h -- the records the math library works on that other modules share: the point and the camera.
#pragma once

#include <cstdint>

struct pointt {
    float x, y, z;
};
static_assert(sizeof(pointt) == 12);

// A camera as a scene file stores it and the camera matrix reads it.
struct camerat {
    std::uint32_t unused0;       // not read
    pointt position;             // the eye
    pointt target;               // the point looked at
    float roll;                  // radians about the view axis
    float fov;                   // times 43.60936687437331: the vertical field of view in degrees
};
static_assert(sizeof(camerat) == 36);
