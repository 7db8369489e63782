// k3d_animate.cpp -- node and camera tracks at the scene time, and the node transform they build.
#include "scene/k3d_local.h"

#include "core/interfaces.h"
#include "math/math.h"

namespace {

bool hasKeys(const trackt* track, std::int32_t kind)
{
    return track && track->kind == kind && track->numKeys > 0 && track->keys;
}

// Scalars and vectors share the TCB key; dim 1 reads component 0, dim 3 components 1-3.
std::int32_t getTCB(trackt* track, float* out, std::int32_t dim)
{
    auto* keys = static_cast<tcbKeyt*>(track->keys);
    if (!track->prepared) {
        interfaces.math->TCBSplineCalcDiff(keys, track->numKeys);
        track->prepared = 1;
    }
    return interfaces.math->TCBSplineGetValue(keys, track->numKeys, k3d::state.sceneTime, out, dim);
}

// Positions and scales: a TCB spline, or straight lines between Bezier-kind keys.
std::int32_t getVector(trackt* track, float* out)
{
    if (hasKeys(track, trackTCB)) return getTCB(track, out, 3);
    if (hasKeys(track, trackLinear)) {
        track->prepared = 1;   // nothing to prepare
        return interfaces.math->bezierSplineGetValue(static_cast<bezKeyt*>(track->keys), track->numKeys,
                                                     k3d::state.sceneTime, out, 3);
    }
    return 0;
}

}  // namespace

std::int32_t k3d_getFloat(trackt* track, float* out)
{
    if (!hasKeys(track, trackTCB)) return 0;
    return getTCB(track, out, 1);
}

std::int32_t k3d_getPosition(trackt* track, float* out) { return getVector(track, out); }

std::int32_t k3d_getScale(trackt* track, float* out) { return getVector(track, out); }

std::int32_t k3d_getRotation(trackt* track, float* out)
{
    if (!hasKeys(track, trackTCB)) return 0;
    auto* keys = static_cast<qtKeyt*>(track->keys);
    if (!track->prepared) {
        interfaces.math->qtTCBSplineCalcDiff(keys, track->numKeys);
        track->prepared = 1;
    }
    return interfaces.math->qtTCBSplineGetValue(keys, track->numKeys, k3d::state.sceneTime, out);
}

// A point x of the mesh lands at (((x - pivot) x R x S) + p) x parent, where R, S and p come from the rotation,
// scale and position tracks, or from the rest values where a track gives none (or the node has no tracks).
std::int32_t k3d_getNodeTransform(nodet* node, const float* parentMatrix, float* out)
{
    if (node->type != nodeGroup && node->type != nodeMesh) return 0;
    const matht& math = *interfaces.math;
    trackt* tracks = node->tracks;

    float q[4] = {node->rotation[0], node->rotation[1], node->rotation[2], node->rotation[3]};
    if (tracks) k3d_getRotation(&tracks[1], q);
    float m[16];
    math.mLoadIdentity(m);
    math.qtGetMatrixFromQuater(q, m);

    float s[3] = {node->scale.x, node->scale.y, node->scale.z};
    if (tracks) k3d_getScale(&tracks[2], s);
    const pointt scale = {s[0], s[1], s[2]};
    math.mScale(m, &scale);

    float pivot[16];
    math.mLoadIdentity(pivot);
    pivot[12] = -node->pivot.x, pivot[13] = -node->pivot.y, pivot[14] = -node->pivot.z;
    math.mMulMatrix4x4(pivot, m, m);

    float p[3] = {node->position.x, node->position.y, node->position.z};
    if (tracks) k3d_getPosition(&tracks[0], p);
    const pointt position = {p[0], p[1], p[2]};
    pointt translation = {m[12], m[13], m[14]};
    math.vAdd(&translation, &position);
    m[12] = translation.x, m[13] = translation.y, m[14] = translation.z;

    if (parentMatrix) math.mMulMatrix4x4(m, parentMatrix, m);
    math.mCopyMatrix(m, out);
    return 1;
}
