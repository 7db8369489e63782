// k3d_fuzz.cpp -- any bytes as a K3D scene: checked, and when the check accepts them loaded, set up (textures
// through the image library, vertex normals, mesh nodes announced) and drawn at a few show times, with a renderer
// that reads what the OpenGL renderer reads, resamples uploads and only counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "image_fuzz_support.h"
#include "core/interfaces.h"
#include "core/showclock.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "scene/k3d.h"
#include "scene/k3d_format.h"

namespace {

int announced;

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
void renderObject(nodet* node, scenet* scene)
{
    addObject(node);
    const auto* obj = static_cast<const objt*>(node->object);
    if (const materialt* m = scene->materials ? scene->materials[obj->material] : nullptr; m && m->numTextures)
        announced += static_cast<int>(m->textures[0]->handle);
}
void deleteTexture(imaget*) {}
void setCamera(camerat* camera) { announced += static_cast<int>(camera->fov > 0); }
void getCameraMatrix(float* m)
{
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}
void setLight(lightt* light, std::int32_t n) { announced += n >= 0 ? static_cast<int>(light->position.x > 0) : 0; }
renderert renderer = {.initSystem = nullptr, .Close = nullptr, .Resize = nullptr, .RenderObject = renderObject,
                      .addObject = addObject, .AddTexture = image_fuzz::uploadResampled, .DeleteTexture = deleteTexture,
                      .SetCamera = setCamera, .GetCameraMatrix = getCameraMatrix, .GetBuffer = nullptr,
                      .ShowBuffer = nullptr, .ClearBuffer = nullptr, .ClearZBuffer = nullptr, .RenderImage = nullptr,
                      .SetLight = setLight, .renderQuad = nullptr, .setViewport = nullptr, .resetViewport = nullptr,
                      .QueryRenderer = nullptr};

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
    if (!k3dfile::check(image_fuzz::member, problem, sizeof problem)) return 0;
    interfaces.mem->setFreePoint();
    interfaces.tmem->setFreePoint();
    scenet* scene = k3d_loadK3d("fuzz.k3d");
    k3d_initScene(scene);
    // Drawn through its first camera at a handful of show times, as a movie's scene object would.
    static char none[] = "";
    const contentst* c = scene->contents;
    scene->camera = c->numCameras > 0 && c->cameras[0]->name ? c->cameras[0]->name : none;
    scene->speed = 1.0f;
    scene->frameOffset = 0.0f;
    scene->startTime = -1.0f;
    for (const float time : {1.0f, 1.1f, 1.5f, 2.25f, 7.0f}) {
        showclock::set(time);
        k3d_showScene(scene);
    }
    interfaces.tmem->freeMemFromPoint();
    interfaces.mem->freeMemFromPoint();
    return 0;
}
