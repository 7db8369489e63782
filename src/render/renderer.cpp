// renderer.cpp -- the choice of renderer by kind.
#include "render/renderer.h"

#include "render/gl/gl.h"

namespace {

// Renderer kinds as the start-up parameters give them: 32 OpenGL, 16 Direct3D 8.
constexpr struct {
    std::int32_t kind;
    renderert* (*get)();
} backends[] = {
    {32, gl::getInterface},
};

}  // namespace

void k3d_loadRenderer(std::int32_t kind, renderert** out)
{
    for (const auto& backend : backends)
        if (backend.kind == kind) *out = backend.get();
}

void k3d_closeRenderer() {}
