// math_local.h -- the math operations by name, for the module's own files and its tests.
#pragma once

#include <cstdint>

#include "math/math.h"

void math_vCrossProduct(const pointt* a, const pointt* b, pointt* out);
void math_vNormalise(pointt* v);
pointt* math_vAdd(pointt* a, const pointt* b);
pointt* math_vSub(pointt* a, const pointt* b);
pointt* math_vScale(pointt* v, float s);
float math_vLength(const pointt* v);
pointt* math_vVectTrans(pointt* v, const float* m);
pointt* math_vPointTrans(pointt* v, const float* m);
void math_mLoadIdentity(float* m);
void math_mCopyMatrix(const float* source, float* destination);
void math_mMulMatrix3x3(const float* a, const float* b, float* out);
void math_mMulMatrix4x4(const float* a, const float* b, float* out);
float* math_mInvert(float* m);
float* math_mScale(float* m, const pointt* s);
void math_qtGetMatrixFromQuater(const float* q, float* m);
float* math_qtConvertToQuater(float* q);
void math_qtMulQuater(const float* a, const float* b, float* out);
void math_qtSlerp(const float* a, const float* b, float* out, float t);
void math_cameraMatrix(const camerat* camera, float* out);
void math_aaGetMatrixFromAA(const float* aa, float* m);

// Splines (math_spline.cpp).
void math_qtTCBSplineCalcDiff(qtKeyt* keys, std::int32_t n);
std::int32_t math_qtTCBSplineGetValue(const qtKeyt* keys, std::int32_t n, float t, float* out);
void math_TCBSplineCalcDiff(tcbKeyt* keys, std::int32_t n);
std::int32_t math_TCBSplineGetValue(const tcbKeyt* keys, std::int32_t n, float t, float* out, std::int32_t dim);
std::int32_t math_bezierSplineGetValue(const bezKeyt* keys, std::int32_t n, float t, float* out, std::int32_t dim);
std::int32_t math_linearSplineGetValue(const linKeyt* keys, std::int32_t n, float t, float* out, std::int32_t dim);
float math_easeTime(float t, float a, float b);
void math_aaTCBSplineCalcDiff(tcbKeyt* keys, std::int32_t n);
std::int32_t math_aaTCBSplineGetValue(const tcbKeyt* keys, std::int32_t n, float t, float* out);

// The per-key steps of the preparations: the tangents (or control quaternions) of an interior key from its
// neighbours, of both keys of a two-key track, of the first key and of the last key. The first-key step reads the
// second key's incoming tangent, the last-key step the previous key's outgoing one, so they run after the others.
void math_TCBGetDiff(const tcbKeyt* previous, tcbKeyt* key, const tcbKeyt* next);
void math_TCBGetDiff2Pts(tcbKeyt* first, tcbKeyt* second);
void math_TCBGetDiffFirst(tcbKeyt* first, const tcbKeyt* second);
void math_TCBGetDiffLast(const tcbKeyt* previous, tcbKeyt* last);
void math_qtTCBGetDiff(const qtKeyt* previous, qtKeyt* key, const qtKeyt* next);
void math_qtTCBGetDiffFirst(qtKeyt* first, const qtKeyt* second);
void math_qtTCBGetDiffLast(const qtKeyt* previous, qtKeyt* last);
