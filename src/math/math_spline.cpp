// math_spline.cpp -- keyframe splines: Kochanek-Bartels (tension, continuity, bias) for scalars, vectors and
// axis-angles, its spherical form for quaternions, and linear interpolation; segment easing.
#include "math/math_local.h"

namespace {

void writeValue(const float* value, float* out, std::int32_t dim)
{
    switch (dim) {
    case 1: out[0] = value[0]; break;
    case 3: out[0] = value[1], out[1] = value[2], out[2] = value[3]; break;
    case 4: out[0] = value[0], out[1] = value[1], out[2] = value[2], out[3] = value[3]; break;
    default: break;
    }
}

// The segment [i, i + 1] that holds t and the fraction of the way through it. A segment whose two keys share a
// time holds no time of its own and is skipped. Outside the keys (or with one key) there is no segment: the nearest
// end key's value is written to out at once. With no keys nothing is written.
struct segmentt {
    std::int32_t i;   // first key of the segment
    float f;          // fraction 0..1
    bool inside;      // false: out already holds the result
};

template <typename Key>
segmentt findSegment(const Key* keys, std::int32_t n, float t, float* out, std::int32_t dim)
{
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        const float t0 = static_cast<float>(keys[i].time), t1 = static_cast<float>(keys[i + 1].time);
        if (t0 <= t && t <= t1 && t0 < t1) return {i, (t - t0) / (t1 - t0), true};
    }
    if (n > 0) writeValue(keys[t < static_cast<float>(keys[0].time) ? 0 : n - 1].value, out, dim);
    return {0, 0.0f, false};
}

template <typename Key>
std::int32_t linearGetValue(const Key* keys, std::int32_t n, float t, float* out, std::int32_t dim)
{
    const segmentt s = findSegment(keys, n, t, out, dim);
    if (!s.inside) return 1;
    float v[4];
    for (int c = 0; c < 4; ++c) v[c] = (1.0f - s.f) * keys[s.i].value[c] + s.f * keys[s.i + 1].value[c];
    writeValue(v, out, dim);
    return 1;
}

constexpr int in = 0, out = 1;   // the two tangents of a component

}  // namespace

// Slow-in over the first a of the segment, constant speed, slow-out over the last b; a and b are scaled down when
// together they exceed the segment. The end formula meets 1 / 0 at t = 1 when b is 0; its limit there is 1.
float math_easeTime(float t, float a, float b)
{
    const float s = a + b;
    if (s == 0.0f) return t;
    if (s > 1.0f) {
        a /= s;
        b /= s;
    }
    const float k = 1.0f / (2.0f - a - b);
    if (t < a) return k * t * t / a;
    if (t < 1.0f - b) return k * (2.0f * t - a);
    if (b == 0.0f) return 1.0f;
    return 1.0f - k * (1.0f - t) * (1.0f - t) / b;
}

// --- Scalar, vector and axis-angle TCB ---

// The Kochanek-Bartels tangents of an interior key, for each component on its own, without correction for uneven
// key spacing.
void math_TCBGetDiff(const tcbKeyt* previous, tcbKeyt* key, const tcbKeyt* next)
{
    const float T = key->tension, C = key->continuity, B = key->bias;
    for (int c = 0; c < 4; ++c) {
        const float d1 = key->value[c] - previous->value[c], d2 = next->value[c] - key->value[c];
        const float e = (1.0f + B) * d1;
        const float h = ((1.0f - B) * d2 - e) / 2.0f;
        key->tangents[c][in] = (e + (1.0f + C) * h) * (1.0f - T);
        key->tangents[c][out] = (e + (1.0f - C) * h) * (1.0f - T);
    }
}

void math_TCBGetDiff2Pts(tcbKeyt* first, tcbKeyt* second)
{
    for (int c = 0; c < 4; ++c)
        first->tangents[c][out] = second->tangents[c][in] = (1.0f - first->tension) * (second->value[c] - first->value[c]);
}

void math_TCBGetDiffFirst(tcbKeyt* first, const tcbKeyt* second)
{
    for (int c = 0; c < 4; ++c) {
        const float d = second->value[c] - first->value[c];
        first->tangents[c][in] = d;
        first->tangents[c][out] = (1.5f * d - 0.5f * second->tangents[c][in]) * (1.0f - first->tension);
    }
}

void math_TCBGetDiffLast(const tcbKeyt* previous, tcbKeyt* last)
{
    for (int c = 0; c < 4; ++c) {
        const float d = last->value[c] - previous->value[c];
        last->tangents[c][out] = d;
        last->tangents[c][in] = (1.5f * d - 0.5f * previous->tangents[c][out]) * (1.0f - last->tension);
    }
}

void math_TCBSplineCalcDiff(tcbKeyt* keys, std::int32_t n)
{
    if (n <= 1) return;
    for (std::int32_t k = 1; k + 1 < n; ++k) math_TCBGetDiff(&keys[k - 1], &keys[k], &keys[k + 1]);
    if (n == 2) math_TCBGetDiff2Pts(&keys[0], &keys[1]);
    math_TCBGetDiffFirst(&keys[0], &keys[1]);
    math_TCBGetDiffLast(&keys[n - 2], &keys[n - 1]);
}

// Cubic Hermite on each component between the segment's keys, with the first key's outgoing and the second key's
// incoming tangent; the fraction is eased by the first key's easing values.
std::int32_t math_TCBSplineGetValue(const tcbKeyt* keys, std::int32_t n, float t, float* result, std::int32_t dim)
{
    const segmentt s = findSegment(keys, n, t, result, dim);
    if (!s.inside) return 1;
    const tcbKeyt& a = keys[s.i];
    const tcbKeyt& b = keys[s.i + 1];
    const float u = math_easeTime(s.f, a.easeStart, a.easeEnd);
    const float u2 = u * u, u3 = u2 * u;
    const float h1 = 2.0f * u3 - 3.0f * u2 + 1.0f, h2 = 1.0f - h1, h3 = u3 - 2.0f * u2 + u, h4 = u3 - u2;
    float v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = h1 * a.value[c] + h2 * b.value[c] + h3 * a.tangents[c][out] + h4 * b.tangents[c][in];
    writeValue(v, result, dim);
    return 1;
}

void math_aaTCBSplineCalcDiff(tcbKeyt* keys, std::int32_t n) { math_TCBSplineCalcDiff(keys, n); }

// The four components as one TCB value, then the axis made unit length again.
std::int32_t math_aaTCBSplineGetValue(const tcbKeyt* keys, std::int32_t n, float t, float* result)
{
    math_TCBSplineGetValue(keys, n, t, result, 4);
    pointt axis = {result[1], result[2], result[3]};
    math_vNormalise(&axis);
    result[1] = axis.x, result[2] = axis.y, result[3] = axis.z;
    return 1;
}

// --- Quaternion TCB ---

// The control quaternions either side of an interior key: the neighbours are pulled a third of the way in
// (extrapolating back towards the previous key), mixed by continuity, and the key's own tension then scales how far
// the controls lie from the key.
void math_qtTCBGetDiff(const qtKeyt* previous, qtKeyt* key, const qtKeyt* next)
{
    const float T = key->tension, C = key->continuity, B = key->bias;
    float a[4], d[4], g[4], h[4];
    math_qtSlerp(key->value, previous->value, a, -(1.0f + B) / 3.0f);
    math_qtSlerp(key->value, next->value, d, (1.0f - B) / 3.0f);
    math_qtSlerp(a, d, g, (1.0f + C) / 2.0f);
    math_qtSlerp(a, d, h, (1.0f - C) / 2.0f);
    math_qtSlerp(key->value, g, key->inControl, T - 1.0f);
    math_qtSlerp(key->value, h, key->outControl, 1.0f - T);
}

void math_qtTCBGetDiffFirst(qtKeyt* first, const qtKeyt* second)
{
    for (float& c : first->inControl) c = 0.0f;
    math_qtSlerp(first->value, second->value, first->outControl,
                 (1.0f + first->continuity * first->bias) * (1.0f - first->tension) / 3.0f);
}

void math_qtTCBGetDiffLast(const qtKeyt* previous, qtKeyt* last)
{
    math_qtSlerp(last->value, previous->value, last->inControl,
                 (1.0f - last->continuity * last->bias) * (1.0f - last->tension) / 3.0f);
}

void math_qtTCBSplineCalcDiff(qtKeyt* keys, std::int32_t n)
{
    if (n <= 1) return;
    for (std::int32_t k = 1; k + 1 < n; ++k) math_qtTCBGetDiff(&keys[k - 1], &keys[k], &keys[k + 1]);
    math_qtTCBGetDiffFirst(&keys[0], &keys[1]);
    math_qtTCBGetDiffLast(&keys[n - 2], &keys[n - 1]);
}

// A cubic Bezier through the key, its outgoing control, the next key's incoming control and the next key, built
// from slerps (de Casteljau).
std::int32_t math_qtTCBSplineGetValue(const qtKeyt* keys, std::int32_t n, float t, float* result)
{
    const segmentt s = findSegment(keys, n, t, result, 4);
    if (!s.inside) return 1;
    const qtKeyt& a = keys[s.i];
    const qtKeyt& b = keys[s.i + 1];
    const float u = math_easeTime(s.f, a.easeStart, a.easeEnd);
    float p[4], q[4], r[4], sq[4], v[4];
    math_qtSlerp(a.value, a.outControl, p, u);
    math_qtSlerp(a.outControl, b.inControl, q, u);
    math_qtSlerp(b.inControl, b.value, r, u);
    math_qtSlerp(p, q, sq, u);
    math_qtSlerp(q, r, v, u);
    math_qtSlerp(sq, v, result, u);
    return 1;
}

// --- Linear kinds ---

// The Bezier kind reads no control values: it is the linear kind with a larger key.
std::int32_t math_bezierSplineGetValue(const bezKeyt* keys, std::int32_t n, float t, float* result, std::int32_t dim)
{
    return linearGetValue(keys, n, t, result, dim);
}

std::int32_t math_linearSplineGetValue(const linKeyt* keys, std::int32_t n, float t, float* result, std::int32_t dim)
{
    return linearGetValue(keys, n, t, result, dim);
}
