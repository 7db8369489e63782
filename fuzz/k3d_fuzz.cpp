// k3d_fuzz.cpp -- any bytes as a K3D scene: checked, and when the check accepts them loaded and set up (textures
// through the image library, vertex normals, mesh nodes announced) with a renderer that only resamples and counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "core/system.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "scene/k3d.h"
#include "scene/k3d_format.h"

namespace {

std::vector<std::uint8_t> member;   // the one file every name loads: the scene, and every texture it names
int announced;

std::int32_t loadFile(const char*, void* destination)
{
    std::memcpy(destination, member.data(), member.size());
    return static_cast<std::int32_t>(member.size());
}
std::int32_t loadFileToTemp(const char* name) { return loadFile(name, interfaces.mem->temparea); }
void noParam(void*) {}
void nothing() {}
filet files = {.initSystem = noParam, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp, .freeSystem = nothing};

// The upload resamples the picture to powers of two as the OpenGL renderer does, so the decoders' buffer sizes and
// the two-picture alpha are exercised.
void addTexture(imaget* image, std::int32_t)
{
    const std::int32_t width = image->width, height = image->height;
    interfaces.image->adjustTo2n(image);
    image->width = width;
    image->height = height;
    image->texture = 1;
}
// What a renderer reads of a mesh node when it is announced and drawn: every corner of every face.
void addObject(nodet* node)
{
    const auto* obj = static_cast<const objt*>(node->object);
    for (std::int32_t i = 0; i < 3 * obj->numFaces; ++i) {
        const std::int32_t v = obj->faces[i];
        announced += static_cast<int>(obj->verts[v].x != 0.0f) + static_cast<int>(obj->vnormals[v].y != 0.0f);
        if (obj->tverts) announced += static_cast<int>(obj->tverts[2 * (obj->tfaces ? obj->tfaces[i] : v)] != 0.0f);
    }
}
renderert renderer = {.initSystem = nullptr, .Close = nullptr, .Resize = nullptr, .RenderObject = nullptr,
                      .addObject = addObject, .AddTexture = addTexture, .DeleteTexture = nullptr, .SetCamera = nullptr,
                      .GetCameraMatrix = nullptr, .GetBuffer = nullptr, .ShowBuffer = nullptr, .ClearBuffer = nullptr,
                      .ClearZBuffer = nullptr, .RenderImage = nullptr, .SetLight = nullptr, .renderQuad = nullptr,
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
    if (!k3dfile::check(member, problem, sizeof problem)) return 0;
    interfaces.mem->setFreePoint();
    interfaces.tmem->setFreePoint();
    scenet* scene = k3d_loadK3d("fuzz.k3d");
    k3d_initScene(scene);
    interfaces.tmem->freeMemFromPoint();
    interfaces.mem->freeMemFromPoint();
    return 0;
}
