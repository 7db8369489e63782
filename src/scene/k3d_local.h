// k3d_local.h -- the scene engine's operations and state, shared by its files and its tests.
#pragma once

#include <cstdint>
#include <span>

#include "core/reloc.h"
#include "scene/k3d.h"

// --- Loading and set-up (k3d_load.cpp, k3d_init.cpp) ---
void k3d_initSceneTextures(scenet* scene);
// The texture handle of a picture; 0 for a null record or path, and for a video clip.
std::uint32_t k3d_initTexture(texturet* texture);
void k3d_generateSceneVertexNormals(scenet* scene);
void k3d_addNodeObjects(nodet* node);

// --- Drawing (k3d_show.cpp) ---
std::int32_t k3d_getCameraNum(const char* name);   // index in contents.cameras, or -1
void k3d_setCamera(std::int32_t index);
void k3d_renderNode(nodet* node, const float* parentMatrix);
void k3d_renderNodeObject(nodet* node);
void k3d_showBlendedNodes();
void k3d_recalculateEnvMap(nodet* node);

// --- Animation (k3d_animate.cpp) ---
// Each reads one track at the scene time into out (1, 3, 3 or 4 floats), preparing its spline on first use, and
// returns 1; 0 when the track gives no value and the caller keeps the rest value.
std::int32_t k3d_getFloat(trackt* track, float* out);
std::int32_t k3d_getPosition(trackt* track, float* out);
std::int32_t k3d_getScale(trackt* track, float* out);
std::int32_t k3d_getRotation(trackt* track, float* out);
// The object-to-world matrix of a group or mesh node: 1 and out written, or 0 for other node types.
std::int32_t k3d_getNodeTransform(nodet* node, const float* parentMatrix, float* out);

namespace k3d {

// The text after the last backslash of path; the whole path when it has none.
char* getFileName(char* path);
// 1: a picture; 2: a video clip, whose name's extension is rewritten in place to "dv" (clip.avi -> clip.dv).
int getTextureType(char* name);

inline constexpr std::uint32_t textureIsClip = 1;   // low byte of texturet.flags: a video clip
inline bool isClip(const texturet* t) { return t && (t->flags & 0xFF) == textureIsClip; }
// Whether the second picture holds a byte for every pixel of the first, as image2Alpha reads.
bool alphaFits(const imaget* first, const imaget* second);

// Builds the native records of a file opened for loading with k3dfile::check; the records' texts point into its
// data block in the static heap.
scenet* buildScene(reloc::loadert& loader);

inline constexpr int maxBlendedNodes = 5000;   // deferred nodes a frame; further ones are drawn at once, unsorted

// Drawing state: one scene at a time.
struct statet {
    scenet* currentScene;                      // read by the camera lookup and the mesh drawing
    camerat* currentCamera;                    // the camera of the last k3d_setCamera that found one
    float sceneTime;                           // frames, read by every track
    nodet blendedNodes[maxBlendedNodes];       // copies of the blended and wireframe nodes of this frame
    std::int32_t numBlendedNodes;              // 0 between frames
    float blendDepth[maxBlendedNodes];         // view z of each copy's rest position
    std::int32_t blendOrder[maxBlendedNodes];  // draw order, farthest first
    float mergeDepth[maxBlendedNodes];         // scratch of the sort
    std::int32_t mergeOrder[maxBlendedNodes];
};
extern statet state;

// The scene time in frames at show time `now` for a placement that started at `start`.
float sceneTimeAt(const scenet* scene, float now);

}  // namespace k3d
