// math.cpp -- vectors, matrices, quaternions, axis-angles and the camera's view matrix; the math table (last).
#include "math/math_local.h"

#include <cmath>
#include <cstring>


// --- Vectors ---

// The y component is the negative of the usual vector product's; x and z are the usual ones.
void math_vCrossProduct(const pointt* a, const pointt* b, pointt* out)
{
    const pointt r = {a->y * b->z - a->z * b->y, a->x * b->z - a->z * b->x, a->x * b->y - a->y * b->x};
    *out = r;
}

void math_vNormalise(pointt* v)
{
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (length == 0.0f) return;
    const float k = 1.0f / length;
    v->x *= k;
    v->y *= k;
    v->z *= k;
}

pointt* math_vAdd(pointt* a, const pointt* b)
{
    a->x += b->x;
    a->y += b->y;
    a->z += b->z;
    return a;
}

pointt* math_vSub(pointt* a, const pointt* b)
{
    a->x -= b->x;
    a->y -= b->y;
    a->z -= b->z;
    return a;
}

pointt* math_vScale(pointt* v, float s)
{
    v->x *= s;
    v->y *= s;
    v->z *= s;
    return v;
}

float math_vLength(const pointt* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

pointt* math_vVectTrans(pointt* v, const float* m)
{
    const pointt p = *v;
    v->x = p.x * m[0] + p.y * m[4] + p.z * m[8];
    v->y = p.x * m[1] + p.y * m[5] + p.z * m[9];
    v->z = p.x * m[2] + p.y * m[6] + p.z * m[10];
    return v;
}

pointt* math_vPointTrans(pointt* v, const float* m)
{
    math_vVectTrans(v, m);
    v->x += m[12];
    v->y += m[13];
    v->z += m[14];
    return v;
}

// --- Matrices ---

void math_mLoadIdentity(float* m)
{
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void math_mCopyMatrix(const float* source, float* destination) { std::memmove(destination, source, 16 * sizeof(float)); }

// Built in a temporary so that out may be a or b. Row 3 of out keeps what it held.
void math_mMulMatrix3x3(const float* a, const float* b, float* out)
{
    float r[12];
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += a[4 * row + k] * b[4 * k + c];
            r[4 * row + c] = sum;
        }
        r[4 * row + 3] = 0.0f;
    }
    std::memcpy(out, r, sizeof r);
}

void math_mMulMatrix4x4(const float* a, const float* b, float* out)
{
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * row + k] * b[4 * k + c];
            r[4 * row + c] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

// The 3 x 3 block becomes its inverse by cofactors, the translation t becomes -t x (the inverted block). A
// singular block gives infinities or NaNs. Indices 3, 7, 11 and 15 are left as they are.
float* math_mInvert(float* m)
{
    const float det = 1.0f / (m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                              m[2] * (m[4] * m[9] - m[5] * m[8]));
    float r[9];
    r[0] = (m[5] * m[10] - m[9] * m[6]) * det;
    r[1] = (m[2] * m[9] - m[1] * m[10]) * det;
    r[2] = (m[1] * m[6] - m[2] * m[5]) * det;
    r[3] = (m[6] * m[8] - m[4] * m[10]) * det;
    r[4] = (m[0] * m[10] - m[2] * m[8]) * det;
    r[5] = (m[2] * m[4] - m[0] * m[6]) * det;
    r[6] = (m[4] * m[9] - m[5] * m[8]) * det;
    r[7] = (m[1] * m[8] - m[0] * m[9]) * det;
    r[8] = (m[0] * m[5] - m[1] * m[4]) * det;
    const float t[3] = {m[12], m[13], m[14]};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) m[4 * row + c] = r[3 * row + c];
    for (int c = 0; c < 3; ++c) m[12 + c] = -(t[0] * r[c] + t[1] * r[3 + c] + t[2] * r[6 + c]);
    return m;
}

// Each column of the block is scaled by one component: m x diag(s).
float* math_mScale(float* m, const pointt* s)
{
    for (int row = 0; row < 3; ++row) {
        m[4 * row] *= s->x;
        m[4 * row + 1] *= s->y;
        m[4 * row + 2] *= s->z;
    }
    return m;
}

// --- Quaternions and rotations ---

// Only the nine elements of the block are written; the caller supplies the rest.
void math_qtGetMatrixFromQuater(const float* q, float* m)
{
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y - w * z);
    m[2] = 2.0f * (x * z + w * y);
    m[4] = 2.0f * (x * y + w * z);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z - w * x);
    m[8] = 2.0f * (x * z - w * y);
    m[9] = 2.0f * (y * z + w * x);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
}

// The axis is taken as it is, not normalised.
float* math_qtConvertToQuater(float* q)
{
    const float half = q[0] * 0.5f;
    const float s = std::sin(half);
    q[0] = std::cos(half);
    q[1] *= s;
    q[2] *= s;
    q[3] *= s;
    return q;
}

void math_qtMulQuater(const float* a, const float* b, float* out)
{
    const float r[4] = {
        a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
        a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
        a[0] * b[2] + a[2] * b[0] + a[3] * b[1] - a[1] * b[3],
        a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1],
    };
    std::memcpy(out, r, sizeof r);
}

// Of q and -q the one nearer a is taken, so the turn goes the short way. Nearly equal quaternions are mixed
// linearly, where 1 / sin(omega) would lose all precision. t outside 0..1 extrapolates along the same arc.
void math_qtSlerp(const float* a, const float* b, float* out, float t)
{
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    float s0, s1;
    if (1.0f - d > 0.00001f) {
        const float omega = std::acos(d);
        const float k = 1.0f / std::sin(omega);
        s0 = std::sin(omega - t * omega) * k;
        s1 = std::sin(t * omega) * k * sign;
    } else {
        s0 = 1.0f - t;
        s1 = t * sign;
    }
    for (int i = 0; i < 4; ++i) out[i] = s0 * a[i] + s1 * b[i];
}

void math_aaGetMatrixFromAA(const float* aa, float* m)
{
    const float c = std::cos(aa[0]), s = std::sin(aa[0]), u = 1.0f - c;
    const float x = aa[1], y = aa[2], z = aa[3];
    m[0] = c + x * x * u;
    m[1] = x * y * u + s * z;
    m[2] = x * z * u - s * y;
    m[3] = 0.0f;
    m[4] = x * y * u - s * z;
    m[5] = c + y * y * u;
    m[6] = y * z * u + s * x;
    m[7] = 0.0f;
    m[8] = x * z * u + s * y;
    m[9] = y * z * u - s * x;
    m[10] = c + z * z * u;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// --- Camera ---

// World to view for an eye at position looking at target, world z up, turned by roll about the view axis: the
// eye's translation, then the basis (right, up, backward) in columns, then the roll. Points in front of the camera
// end with negative view z. Looking straight along z there is no right vector: the basis stays the identity.
void math_cameraMatrix(const camerat* camera, float* out)
{
    float roll[16];
    math_mLoadIdentity(roll);
    roll[0] = std::cos(camera->roll);
    roll[1] = std::sin(camera->roll);
    roll[4] = -std::sin(camera->roll);
    roll[5] = std::cos(camera->roll);

    pointt v = camera->position;
    math_vSub(&v, &camera->target);
    math_vNormalise(&v);
    const float d = std::sqrt(1.0f - v.z * v.z);

    float basis[16];
    math_mLoadIdentity(basis);
    if (d != 0.0f) {
        basis[0] = -v.y / d;
        basis[4] = v.x / d;
        basis[8] = 0.0f;
        basis[1] = -v.x * v.z / d;
        basis[5] = -v.y * v.z / d;
        basis[9] = d;
        basis[2] = v.x;
        basis[6] = v.y;
        basis[10] = v.z;
    }

    float eye[16];
    math_mLoadIdentity(eye);
    eye[12] = -camera->position.x;
    eye[13] = -camera->position.y;
    eye[14] = -camera->position.z;

    math_mMulMatrix4x4(basis, roll, basis);
    math_mMulMatrix4x4(eye, basis, out);
}

// --- The table ---

namespace {
constinit matht table = {
    .vCrossProduct = math_vCrossProduct,
    .vNormalise = math_vNormalise,
    .vAdd = math_vAdd,
    .vSub = math_vSub,
    .vScale = math_vScale,
    .vLength = math_vLength,
    .vVectTrans = math_vVectTrans,
    .vPointTrans = math_vPointTrans,
    .mLoadIdentity = math_mLoadIdentity,
    .mCopyMatrix = math_mCopyMatrix,
    .mMulMatrix3x3 = math_mMulMatrix3x3,
    .mMulMatrix4x4 = math_mMulMatrix4x4,
    .mInvert = math_mInvert,
    .mScale = math_mScale,
    .qtGetMatrixFromQuater = math_qtGetMatrixFromQuater,
    .qtConvertToQuater = math_qtConvertToQuater,
    .qtMulQuater = math_qtMulQuater,
    .qtSlerp = math_qtSlerp,
    .qtTCBSplineCalcDiff = math_qtTCBSplineCalcDiff,
    .qtTCBSplineGetValue = math_qtTCBSplineGetValue,
    .TCBSplineCalcDiff = math_TCBSplineCalcDiff,
    .TCBSplineGetValue = math_TCBSplineGetValue,
    .bezierSplineGetValue = math_bezierSplineGetValue,
    .linearSplineGetValue = math_linearSplineGetValue,
    .easeTime = math_easeTime,
    .cameraMatrix = math_cameraMatrix,
    .aaGetMatrixFromAA = math_aaGetMatrixFromAA,
    .aaTCBSplineCalcDiff = math_aaTCBSplineCalcDiff,
    .aaTCBSplineGetValue = math_aaTCBSplineGetValue,
};
}  // namespace

static_assert(sizeof(matht) == 29 * sizeof(void*), "the math table has 29 slots");

matht* math_getInterface() { return &table; }
