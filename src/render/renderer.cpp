// renderer.cpp -- the choice of renderer by kind, and the loading step both may run.
#include "render/renderer.h"

#include <cstring>

#include "core/interfaces.h"
#include "render/d3d8/d3d8.h"
#include "render/gl/gl.h"
#include "render/renderer_local.h"

namespace {

void (*loadingStepHook)();   // renderer_setLoadingStep

// Renderer kinds as the start-up parameters give them, and the names command lines use for them.
constexpr struct {
    std::int32_t kind;
    renderert* (*get)();
    const char* name;
    void (*releaseObjects)();   // what addObject kept, given up; null where it keeps nothing
} backends[] = {
    {32, gl::getInterface, "gl", nullptr},
    {16, d3d8::getInterface, "d3d8", d3d8::releaseObjects},
};

}  // namespace

void k3d_loadRenderer(std::int32_t kind, renderert** out)
{
    for (const auto& backend : backends)
        if (backend.kind == kind) *out = backend.get();
}

void k3d_closeRenderer() {}

void renderer_setLoadingStep(void (*step)()) { loadingStepHook = step; }

void render::loadingStep()
{
    if (loadingStepHook) loadingStepHook();
}

void renderer_releaseObjects()
{
    for (const auto& backend : backends)
        if (backend.get() == interfaces.renderer && backend.releaseObjects) backend.releaseObjects();
}

std::int32_t renderer_kindNamed(const char* name)
{
    for (const auto& backend : backends)
        if (name && std::strcmp(name, backend.name) == 0) return backend.kind;
    return 0;
}
