// dzn_fuzz.cpp -- any bytes as a DZN movie: checked, and when the check accepts them loaded, prepared (bitmaps
// decoded and resampled for upload) and played at a handful of frame numbers with a renderer that only counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "image_fuzz_support.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "movie/flick_local.h"
#include "render/renderer.h"

namespace {

int quads;

void renderQuad(quadt*) { ++quads; }
renderert renderer = {.initSystem = nullptr, .Close = nullptr, .Resize = nullptr, .RenderObject = nullptr,
                      .addObject = nullptr, .AddTexture = image_fuzz::uploadResampled, .DeleteTexture = nullptr, .SetCamera = nullptr,
                      .GetCameraMatrix = nullptr, .GetBuffer = nullptr, .ShowBuffer = nullptr, .ClearBuffer = nullptr,
                      .ClearZBuffer = nullptr, .RenderImage = nullptr, .SetLight = nullptr, .renderQuad = renderQuad,
                      .setViewport = nullptr, .resetViewport = nullptr, .QueryRenderer = nullptr};

bool namesAScene(const designt* design)
{
    for (std::int32_t m = 0; m < design->numMovies; ++m)
        for (std::int32_t f = 0; f < design->movies[m]->numFrames; ++f)
            for (const commandt* c = design->movies[m]->frames[f].first; c; c = c->next)
                if (c->type == commandPlaceSprite && flick_getTypeFromName(c->data.spr->name) == 2) return true;
    return false;
}

void setUp()
{
    image_fuzz::setUp();
    interfaces.renderer = &renderer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20)) return 0;
    setUp();
    image_fuzz::member.assign(data, data + size);
    char problem[200];
    if (!flick::checkDZN(image_fuzz::member, problem, sizeof problem)) return 0;
    interfaces.mem->setFreePoint();
    interfaces.tmem->setFreePoint();
    flick::state = {};
    flick::scenes = {};   // its entries lie in the static heap given back after every input
    designt* design = flick_loadDZN("fuzz.dzn");
    // A scene object loads the K3D file it names, and a scene that cannot be loaded ends the show; every name here
    // reads this movie, so such a movie would only stop the fuzzer. k3d_fuzz covers the scenes themselves.
    if (namesAScene(design)) {
        interfaces.tmem->freeMemFromPoint();
        interfaces.mem->freeMemFromPoint();
        return 0;
    }
    flick_prepareDZN(design);
    for (const float frame : {0.0f, 0.4f, 1.7f, 1.9f, 6.0f, 3.5f, 40.25f}) flick_showDZN(design, frame);
    interfaces.tmem->freeMemFromPoint();
    interfaces.mem->freeMemFromPoint();
    return 0;
}
