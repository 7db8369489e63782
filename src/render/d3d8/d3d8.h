// d3d8.h -- the Direct3D 8 renderer's table.
#pragma once

struct renderert;

namespace d3d8 {
renderert* getInterface();
// Releases the stream buffers every mesh announced so far was put into; meshes announced afterwards fill new ones.
void releaseObjects();
}
