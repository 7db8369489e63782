// spline_bench.cpp -- spline evaluations per second (items_per_second) for each track kind the scene engine reads:
// a vector TCB track, a quaternion TCB track and a linear (Bezier-kind) track, each of 8 keys (a typical
// hand-keyed track) and of 200 keys, at times spread over the whole track. Preparation runs once, outside the loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "math/math.h"

namespace {

const matht& m = *math_getInterface();
constexpr int spacing = 10;   // frames between keys
constexpr int times = 1024;   // evaluation times cycled through

std::vector<float> spreadTimes(int keys)
{
    std::vector<float> t(times);
    for (int i = 0; i < times; ++i) t[i] = std::fmod(i * 7.31f, static_cast<float>((keys - 1) * spacing));
    return t;
}

// Evaluates at the spread times in turn; evaluate(t, out) writes up to four floats.
template <typename Evaluate>
void run(benchmark::State& state, int keys, Evaluate evaluate)
{
    const std::vector<float> t = spreadTimes(keys);
    float out[4];
    int i = 0;
    for (auto _ : state) {
        evaluate(t[i++ & (times - 1)], out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void vectorTCB(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<tcbKeyt> keys(n);
    for (int i = 0; i < n; ++i) {
        keys[i] = {};
        keys[i].value[1] = std::sin(i * 0.7f), keys[i].value[2] = std::cos(i * 0.3f), keys[i].value[3] = i * 0.5f;
        keys[i].tension = 0.1f, keys[i].easeStart = 0.2f;
        keys[i].time = i * spacing;
    }
    m.TCBSplineCalcDiff(keys.data(), n);
    run(state, n, [&](float t, float* out) { m.TCBSplineGetValue(keys.data(), n, t, out, 3); });
}

void quaternionTCB(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<qtKeyt> keys(n);
    for (int i = 0; i < n; ++i) {
        keys[i] = {};
        float q[4] = {0.4f * i, 0.48f, 0.6f, 0.64f};   // turns about a slanted axis
        m.qtConvertToQuater(q);
        for (int c = 0; c < 4; ++c) keys[i].value[c] = q[c];
        keys[i].time = i * spacing;
    }
    m.qtTCBSplineCalcDiff(keys.data(), n);
    run(state, n, [&](float t, float* out) { m.qtTCBSplineGetValue(keys.data(), n, t, out); });
}

void linear(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<bezKeyt> keys(n);
    for (int i = 0; i < n; ++i) {
        keys[i] = {};
        keys[i].value[1] = static_cast<float>(i), keys[i].value[2] = -0.5f * i, keys[i].value[3] = 2.0f * i;
        keys[i].time = i * spacing;
    }
    run(state, n, [&](float t, float* out) { m.bezierSplineGetValue(keys.data(), n, t, out, 3); });
}

}  // namespace

BENCHMARK(vectorTCB)->Arg(8)->Arg(200);
BENCHMARK(quaternionTCB)->Arg(8)->Arg(200);
BENCHMARK(linear)->Arg(8)->Arg(200);
