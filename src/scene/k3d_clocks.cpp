// k3d_clocks.cpp -- the clocks of a placed scene and of the clips its meshes show, started and stopped when the
// player moves the show (its transport keys, a start later in the show).
#include "scene/k3d_local.h"

#include "clip/dv.h"

namespace {

template <typename F>
void forEachClip(const scenet* scene, F&& f)
{
    if (!scene->materials) return;
    for (std::int32_t m = 0; m < scene->numMaterials; ++m) {
        const materialt* material = scene->materials[m];
        if (!material || !material->textures) continue;
        for (std::int32_t t = 0; t < material->numTextures; ++t)
            if (k3d::isClip(material->textures[t]) && material->textures[t]->clip)
                f(static_cast<clipt*>(material->textures[t]->clip));
    }
}

}  // namespace

void k3d_startClocks(scenet* scene, float now)
{
    if (!scene) return;
    if (scene->startTime == -1.0f) scene->startTime = now;
    forEachClip(scene, [now](clipt* clip) { dv_startClock(clip, now); });
}

void k3d_restartClocks(scenet* scene)
{
    if (!scene) return;
    scene->startTime = -1.0f;
    forEachClip(scene, dv_restartClip);
}
