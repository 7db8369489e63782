// point.h -- the point every module shares: three 32-bit floats.
#pragma once

struct pointt {
    float x, y, z;
};
static_assert(sizeof(pointt) == 12);
