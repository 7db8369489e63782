// dzn_fuzz.cpp -- any bytes as a DZN movie: checked, and when the check accepts them loaded, prepared (bitmaps
// decoded and resampled for upload) and played at a handful of frame numbers with a renderer that only counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "core/system.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "movie/flick_local.h"
#include "platform/sys.h"
#include "render/renderer.h"

namespace {

std::vector<std::uint8_t> member;   // the one file every name loads
int quads;

std::int32_t loadFile(const char*, void* destination)
{
    std::memcpy(destination, member.data(), member.size());
    return static_cast<std::int32_t>(member.size());
}
std::int32_t loadFileToTemp(const char* name) { return loadFile(name, interfaces.mem->temparea); }
void noParam(void*) {}
void nothing() {}
filet files = {.initSystem = noParam, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp, .freeSystem = nothing};

// The upload resamples the picture to powers of two as the OpenGL renderer does, so the decoders' buffer sizes
// are exercised; drawing only counts.
void addTexture(imaget* image, std::int32_t)
{
    const std::int32_t width = image->width, height = image->height;
    interfaces.image->adjustTo2n(image);
    image->width = width;
    image->height = height;
    image->texture = 1;
}
void renderQuad(quadt*) { ++quads; }
renderert renderer = {.initSystem = nullptr, .Close = nullptr, .Resize = nullptr, .RenderObject = nullptr,
                      .addObject = nullptr, .AddTexture = addTexture, .DeleteTexture = nullptr, .SetCamera = nullptr,
                      .GetCameraMatrix = nullptr, .GetBuffer = nullptr, .ShowBuffer = nullptr, .ClearBuffer = nullptr,
                      .ClearZBuffer = nullptr, .RenderImage = nullptr, .SetLight = nullptr, .renderQuad = renderQuad,
                      .setViewport = nullptr, .resetViewport = nullptr, .QueryRenderer = nullptr};

void setUp()
{
    static bool done = false;
    if (done) return;
    done = true;
    sys_setHeadless(true);
    getInterfaces();
    interfaces.file = &files;
    interfaces.renderer = &renderer;
    interfaces.mem->init(64 << 20);
    interfaces.tmem->init(64 << 20);
    interfaces.malloc->initSystem(0x1000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20)) return 0;
    setUp();
    member.assign(data, data + size);
    char problem[200];
    if (!flick::checkDZN(member, problem, sizeof problem)) return 0;
    interfaces.mem->setFreePoint();
    interfaces.tmem->setFreePoint();
    flick::state = {};
    designt* design = flick_loadDZN("fuzz.dzn");
    flick_prepareDZN(design);
    for (const float frame : {0.0f, 0.4f, 1.7f, 1.9f, 6.0f, 3.5f, 40.25f}) flick_showDZN(design, frame);
    interfaces.tmem->freeMemFromPoint();
    interfaces.mem->freeMemFromPoint();
    return 0;
}
