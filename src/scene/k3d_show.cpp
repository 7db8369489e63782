// k3d_show.cpp -- drawing a placed scene: its time, camera and lights, the hierarchy walk, and the blended and
// wireframe nodes drawn last, farthest first.
#include "scene/k3d_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "clip/dv.h"
#include "core/interfaces.h"
#include "core/showclock.h"
#include "image/image.h"
#include "math/math.h"
#include "render/renderer.h"
#include "scene/k3d_format.h"

namespace k3d {

statet state;

// The animation loops every length / 160 frames (frames of 1/30 s). A scene without a length does not move: it
// stays at its frame offset.
float sceneTimeAt(const scenet* scene, float now)
{
    if (scene->length == 0) return scene->frameOffset;
    return std::fmod(showclock::sceneFrames(now - scene->startTime), static_cast<float>(scene->length) * 0.00625f) * scene->speed +
           scene->frameOffset;
}

}  // namespace k3d

namespace {

using k3d::state;

void readVector(trackt* track, pointt* value)
{
    float v[3];
    if (k3d_getPosition(track, v)) *value = {v[0], v[1], v[2]};
}

// Bottom-up merge sort of blendOrder by blendDepth, ascending; on equal depths the earlier entry stays first, so
// nodes at one depth keep their hierarchy order. Works in the fixed scratch tables: nothing is allocated.
void sortBlended(std::int32_t n)
{
    float* depth = state.blendDepth;
    std::int32_t* order = state.blendOrder;
    float* depthOut = state.mergeDepth;
    std::int32_t* orderOut = state.mergeOrder;
    for (std::int32_t width = 1; width < n; width *= 2) {
        for (std::int32_t left = 0; left < n; left += 2 * width) {
            const std::int32_t middle = std::min(left + width, n), right = std::min(left + 2 * width, n);
            std::int32_t i = left, j = middle, k = left;
            while (i < middle && j < right) {
                const bool takeRight = depth[i] > depth[j];
                depthOut[k] = takeRight ? depth[j] : depth[i];
                orderOut[k++] = takeRight ? order[j++] : order[i++];
            }
            while (i < middle) depthOut[k] = depth[i], orderOut[k++] = order[i++];
            while (j < right) depthOut[k] = depth[j], orderOut[k++] = order[j++];
        }
        std::swap(depth, depthOut);
        std::swap(order, orderOut);
    }
    if (order != state.blendOrder) {
        std::memcpy(state.blendOrder, order, sizeof(std::int32_t) * static_cast<std::size_t>(n));
        std::memcpy(state.blendDepth, depth, sizeof(float) * static_cast<std::size_t>(n));
    }
}

}  // namespace

// Exact, case-sensitive; entries without a node or a name are passed over.
std::int32_t k3d_getCameraNum(const char* name)
{
    const contentst* contents = state.currentScene->contents;
    if (!name || !contents || !contents->cameras) return -1;
    for (std::int32_t i = 0; i < contents->numCameras; ++i) {
        const nodet* node = contents->cameras[i];
        if (node && node->name && std::strcmp(node->name, name) == 0) return i;
    }
    return -1;
}

// The camera's tracks overwrite its stored values where they give one; a camera node without a camera record
// changes nothing.
void k3d_setCamera(std::int32_t index)
{
    nodet* node = state.currentScene->contents->cameras[index];
    auto* camera = static_cast<camerat*>(node->object);
    if (!camera) return;
    state.currentCamera = camera;
    if (trackt* tracks = node->tracks) {
        readVector(&tracks[0], &camera->position);
        readVector(&tracks[1], &camera->target);
        k3d_getFloat(&tracks[2], &camera->fov);
        k3d_getFloat(&tracks[3], &camera->roll);
    }
    interfaces.renderer->SetCamera(camera);
}

// Disabled nodes hide their subtree. Group and mesh nodes get their world matrix; other nodes pass on the matrix
// they hold. Blended and wireframe meshes are copied aside for the sorted pass while the table has room; once it is
// full they are drawn at once, unsorted.
void k3d_renderNode(nodet* node, const float* parentMatrix)
{
    if (!node->enabled) return;
    if (node->type == nodeGroup) {
        k3d_getNodeTransform(node, parentMatrix, node->matrix);
    } else if (node->type == nodeMesh && k3d_getNodeTransform(node, parentMatrix, node->matrix)) {
        if ((node->flags & (nodeBlended | nodeWireframe)) && state.numBlendedNodes < k3d::maxBlendedNodes)
            state.blendedNodes[state.numBlendedNodes++] = *node;
        else
            k3d_renderNodeObject(node);
    }
    for (std::int32_t i = 0; i < node->numChildren; ++i) k3d_renderNode(node->children[i], node->matrix);
}

namespace {

using k3d::isClip;

// A video texture shows the clip's current frame: the clip is brought up to the show clock and its picture
// uploaded for this one draw. A second texture supplies the first one's alpha: a clip's frame, taken at every draw
// whether the first is a clip or a picture, or a picture under a clip (two pictures were combined when the scene
// was set up). Returns the picture uploaded, to be released after the draw, or null.
imaget* uploadVideoTextures(const nodet* node)
{
    const scenet* scene = state.currentScene;
    const auto* obj = static_cast<const objt*>(node->object);
    if (!scene->materials || obj->material < 0 || obj->material >= scene->numMaterials) return nullptr;
    const materialt* material = scene->materials[obj->material];
    if (!material || material->numTextures < 1 || !material->textures || !material->textures[0]) return nullptr;
    texturet* first = material->textures[0];
    texturet* second = material->numTextures >= 2 ? material->textures[1] : nullptr;
    if (!isClip(first) && !isClip(second)) return nullptr;
    const float now = showclock::now();
    imaget* alpha = second && !isClip(second) ? second->image : nullptr;
    for (texturet* texture : {first, second}) {
        if (!isClip(texture)) continue;
        auto* clip = static_cast<clipt*>(texture->clip);
        if (!clip) return nullptr;
        dv_followClock(clip, now);   // direct call: the clock rule belongs to the clip, not to a table
        if (texture == first) first->image = &clip->image;
        else alpha = &clip->image;
    }
    imaget* picture = first->image;
    if (!picture || !picture->raw) return nullptr;
    // An alpha source with fewer bytes than the picture has pixels is not read: a clip's frame is then drawn opaque,
    // and a picture keeps the texture it was given when the scene was set up.
    if (alpha && k3d::alphaFits(picture, alpha)) interfaces.image->image2Alpha(picture, alpha);
    else if (isClip(first)) interfaces.image->addAlpha(picture, -1);
    else return nullptr;
    interfaces.renderer->AddTexture(picture, 0);
    first->handle = picture->texture;
    return picture;
}

}  // namespace

void k3d_renderNodeObject(nodet* node)
{
    imaget* uploaded = uploadVideoTextures(node);
    if (node->flags & nodeEnvMapped) k3d_recalculateEnvMap(node);
    interfaces.renderer->RenderObject(node, state.currentScene);
    if (uploaded) interfaces.renderer->DeleteTexture(uploaded);
}

// The sort key is the view depth of each node's rest position, not of where its tracks put it. Ascending view z
// puts the farthest node first.
void k3d_showBlendedNodes()
{
    const std::int32_t n = state.numBlendedNodes;
    if (n > 0) {
        float view[16];
        if (state.currentCamera) interfaces.math->cameraMatrix(state.currentCamera, view);
        else interfaces.math->mLoadIdentity(view);
        for (std::int32_t i = 0; i < n; ++i) {
            pointt p = state.blendedNodes[i].position;
            state.blendDepth[i] = interfaces.math->vPointTrans(&p, view)->z;
            state.blendOrder[i] = i;
        }
        sortBlended(n);
        for (std::int32_t i = 0; i < n; ++i) k3d_renderNodeObject(&state.blendedNodes[state.blendOrder[i]]);
    }
    state.numBlendedNodes = 0;
}

// Sphere-map coordinates from the vertex normals as the camera sees them: each corner's normal, turned by the view
// matrix (its first column replaced by the direction of its translation) and then the node's matrix, gives
// ((x + 1) / 2, (y + 1) / 2). Meshes without texture faces, texture coordinates or vertex normals keep theirs.
void k3d_recalculateEnvMap(nodet* node)
{
    auto* obj = static_cast<objt*>(node->object);
    if (!obj->tfaces || !obj->tverts || !obj->vnormals) return;
    const matht& math = *interfaces.math;
    float view[16];
    interfaces.renderer->GetCameraMatrix(view);
    pointt w = {view[12], view[13], view[14]};
    math.vNormalise(&w);
    view[0] = w.x, view[4] = w.y, view[8] = w.z;
    float normalMatrix[16];
    math.mMulMatrix4x4(view, node->matrix, normalMatrix);
    for (std::int32_t i = 0; i < 3 * obj->numFaces; ++i) {
        pointt n = obj->vnormals[obj->faces[i]];
        math.vVectTrans(&n, normalMatrix);
        float* uv = obj->tverts + 2 * obj->tfaces[i];
        uv[0] = (n.x + 1.0f) / 2.0f;
        uv[1] = (n.y + 1.0f) / 2.0f;
    }
}

// The root node is neither transformed nor drawn. An unknown camera draws nothing and leaves the lights alone. The
// renderers have eight lights: the scene's first eight are switched on.
void k3d_showScene(scenet* scene)
{
    if (scene->startTime == -1.0f) scene->startTime = showclock::now();
    state.currentScene = scene;
    state.sceneTime = k3d::sceneTimeAt(scene, showclock::now());

    const std::int32_t camera = k3d_getCameraNum(scene->camera);
    if (camera == -1) return;
    k3d_setCamera(camera);

    renderert* renderer = interfaces.renderer;
    contentst* contents = scene->contents;
    for (std::int32_t i = 0; i < std::min(contents->numLights, k3dfile::maxLights); ++i) {
        const nodet* light = contents->lights[i];
        if (light && light->object) renderer->SetLight(static_cast<lightt*>(light->object), i);
    }
    if (nodet* root = scene->rootNode)
        for (std::int32_t i = 0; i < root->numChildren; ++i) k3d_renderNode(root->children[i], nullptr);
    k3d_showBlendedNodes();
    renderer->SetLight(nullptr, -1);
}
