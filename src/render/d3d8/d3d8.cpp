// d3d8.cpp -- the Direct3D 8 renderer's state and table.
#include "render/d3d8/d3d8.h"

#include "render/d3d8/d3d8_local.h"

namespace d3d8 {

statet state;

namespace {

constinit renderert table = {RENDERER_SLOTS(RENDERER_ENTRY)};

}  // namespace

renderert* getInterface() { return &table; }

}  // namespace d3d8
