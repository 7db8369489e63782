// gl.h -- the OpenGL renderer's table.
#pragma once

struct renderert;

namespace gl {
renderert* getInterface();
}
