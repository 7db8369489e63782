// math.h -- vectors, 4 x 4 matrices, quaternions, axis-angle rotations and keyframe splines for the scene engine.
//
// Matrices are 16 floats, element (row r, column c) at index 4r + c; points are row vectors (p' = p x M), so A x B
// applies A first; the translation sits in indices 12-14. This is the layout OpenGL takes unchanged. Quaternions
// are four floats w, x, y, z; axis-angles are four floats angle (radians), x, y, z. Every operation works on the
// caller's memory, allocates nothing and reports nothing.
#pragma once

#include <cstdint>

#include "math/math_records.h"


// --- Keys ---
// The keys of one track lie contiguously in ascending time. They are part of the K3D file, so their layout is
// fixed. The tangents and control quaternions are written by a track's preparation and stored as 0 in files.

// Scalars (value[0]), 3-vectors (value[1..3]) and axis-angles (all four) of a TCB spline.
struct tcbKeyt {
    float value[4];
    float tangents[4][2];   // per component: incoming, outgoing
    float tension;
    float continuity;
    float bias;
    float easeEnd;          // easing at the end of the segment that starts at this key
    float easeStart;        // easing at the start of that segment
    std::int32_t time;      // frame number, 30 frames a second
};
static_assert(sizeof(tcbKeyt) == 72);

// Rotations: absolute orientations joined by a spherical TCB spline.
struct qtKeyt {
    float value[4];         // quaternion w, x, y, z
    float inControl[4];     // control quaternion before the key
    float outControl[4];    // control quaternion after the key
    float tension;
    float continuity;
    float bias;
    float easeEnd;
    float easeStart;
    std::int32_t time;
};
static_assert(sizeof(qtKeyt) == 72);

// Linear interpolation with the key size of a Bezier key; the control values are never read.
struct bezKeyt {
    float value[4];
    float unused16[6];      // not read
    std::int32_t time;
};
static_assert(sizeof(bezKeyt) == 44);

struct linKeyt {
    float value[4];
    std::int32_t time;
};
static_assert(sizeof(linKeyt) == 20);

// --- The table behind interfaces.math ---
// Evaluations take the key count n and a time t in frames. Before the first key they give the first key's value,
// after the last (or with one key) the last key's value. dim picks what is written: 1 writes out[0] = value[0];
// 3 writes out[0..2] = value[1..3]; 4 writes out[0..3] = value[0..3]. A track is prepared once before it is
// evaluated; evaluations never change the keys. Every evaluation returns 1.
struct matht {
    void (*vCrossProduct)(const pointt* a, const pointt* b, pointt* out);   // y is a.x*b.z - a.z*b.x
    void (*vNormalise)(pointt* v);                                            // the zero vector stays zero
    pointt* (*vAdd)(pointt* a, const pointt* b);                              // a += b
    pointt* (*vSub)(pointt* a, const pointt* b);                              // a -= b
    pointt* (*vScale)(pointt* v, float s);                                    // v *= s
    float (*vLength)(const pointt* v);
    pointt* (*vVectTrans)(pointt* v, const float* m);                         // v x the 3 x 3 block
    pointt* (*vPointTrans)(pointt* v, const float* m);                        // v x m, with the translation
    void (*mLoadIdentity)(float* m);
    void (*mCopyMatrix)(const float* source, float* destination);
    void (*mMulMatrix3x3)(const float* a, const float* b, float* out);        // blocks only; out's row 3 untouched
    void (*mMulMatrix4x4)(const float* a, const float* b, float* out);        // out = a x b; out may be a or b
    float* (*mInvert)(float* m);                                              // affine inverse; no singular test
    float* (*mScale)(float* m, const pointt* s);                              // m x diag(s), translation kept
    // Writes the 3 x 3 block only; as a row-vector matrix it turns points by the conjugate of q.
    void (*qtGetMatrixFromQuater)(const float* q, float* m);
    float* (*qtConvertToQuater)(float* q);                                    // axis-angle to quaternion, in place
    void (*qtMulQuater)(const float* a, const float* b, float* out);          // Hamilton product a b
    void (*qtSlerp)(const float* a, const float* b, float* out, float t);     // short arc; t not clamped
    void (*qtTCBSplineCalcDiff)(qtKeyt* keys, std::int32_t n);
    std::int32_t (*qtTCBSplineGetValue)(const qtKeyt* keys, std::int32_t n, float t, float* out);
    void (*TCBSplineCalcDiff)(tcbKeyt* keys, std::int32_t n);
    std::int32_t (*TCBSplineGetValue)(const tcbKeyt* keys, std::int32_t n, float t, float* out, std::int32_t dim);
    std::int32_t (*bezierSplineGetValue)(const bezKeyt* keys, std::int32_t n, float t, float* out, std::int32_t dim);
    std::int32_t (*linearSplineGetValue)(const linKeyt* keys, std::int32_t n, float t, float* out, std::int32_t dim);
    float (*easeTime)(float t, float a, float b);                             // eased fraction of a segment
    void (*cameraMatrix)(const camerat* camera, float* out);                  // world to view, z up
    void (*aaGetMatrixFromAA)(const float* aa, float* m);                     // turns by +angle; all 16 written
    void (*aaTCBSplineCalcDiff)(tcbKeyt* keys, std::int32_t n);               // the same as TCBSplineCalcDiff
    std::int32_t (*aaTCBSplineGetValue)(const tcbKeyt* keys, std::int32_t n, float t, float* out);   // unit axis
};

matht* math_getInterface();
