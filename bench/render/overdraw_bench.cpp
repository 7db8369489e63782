// overdraw_bench.cpp -- where the show's frames spend the rasteriser's time. Every fourth frame of each scene's
// movie is drawn at 60 frames a second of show time, as the benchmark run plays it, through the real renderer on an
// off-screen surface, the draws sorted by kind: movie quads and pictures, video surfaces (quads of colour alpha -1),
// scene meshes and clears.
//
//   build/bench/render/render_bench --benchmark_counters_tabular=true
//
// overdraw: the pixels each kind writes per frame, in frame areas, from an occlusion query around every draw
// (blended pixels count, and alpha-tested ones until the test drops them; a clear counts the whole frame); worst is
// the most of any one frame. Its time includes the queries, so it is no frame-rate figure.
// leavingOut: milliseconds per frame with every draw, and with all draws of one kind left out: the difference is
// what that kind costs. The pictures without a kind are wrong on purpose; `kalindor --benchmark` is the frame rate.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>

#include "core/showclock.h"
#include "movie/flick.h"
#include "render/quad.h"
#include "render/renderer_local.h"
#include "support/engine.h"

namespace {

enum kindt { quads, video, meshes, clears, kinds, none = kinds };
constexpr const char* kindNames[kinds] = {"quads", "video", "meshes", "clears"};

struct statet {
    renderert real;           // the renderer's own table
    bool counting;            // queries around the draws
    int leftOut;              // the kind not drawn, or none
    GLuint query;
    std::int32_t width, height;
    double pixels[kinds];     // this frame's
};
statet state;

template <class drawing>
void draw(kindt kind, drawing&& call)
{
    if (kind == state.leftOut) return;
    if (!state.counting) return call();
    glBeginQuery(GL_SAMPLES_PASSED, state.query);
    call();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(state.query, GL_QUERY_RESULT, &samples);
    state.pixels[kind] += samples;
}

void renderQuad(quadt* quad)
{
    draw(render::opaqueQuad(quad->color[3]) ? video : quads, [&] { state.real.renderQuad(quad); });
}
void renderImage(float x, float y, float w, float h, float alpha, imaget* image)
{
    draw(quads, [&] { state.real.RenderImage(x, y, w, h, alpha, image); });
}
void renderObject(nodet* node, scenet* scene)
{
    draw(meshes, [&] { state.real.RenderObject(node, scene); });
}
void clearBuffer()
{
    state.real.ClearBuffer();
    state.pixels[clears] += static_cast<double>(state.width) * state.height;
}
void clearZBuffer()
{
    state.real.ClearZBuffer();
    state.pixels[clears] += static_cast<double>(state.width) * state.height;
}

// The engine started on a surface of the run's size with the renderer of its kind behind the sorting table, and
// the scene's movie loaded. Arguments: scene, renderer kind, width, height.
designt* start(const benchmark::State& run, renderert* sorting)
{
    state.width = static_cast<std::int32_t>(run.range(2));
    state.height = static_cast<std::int32_t>(run.range(3));
    testing_support::startEngine({.width = state.width, .height = state.height,
                                  .rendererKind = static_cast<std::int32_t>(run.range(1)), .folder = QUAVER_SHOW_DATA});
    renderert* real = interfaces.renderer;
    state.real = *real;
    *sorting = *real;
    sorting->renderQuad = renderQuad;
    sorting->RenderImage = renderImage;
    sorting->RenderObject = renderObject;
    sorting->ClearBuffer = clearBuffer;
    sorting->ClearZBuffer = clearZBuffer;
    interfaces.renderer = sorting;
    const char* names[] = {"scene1.dzn", "scene2.dzn", "scene3.dzn"};
    designt* movie = interfaces.flick->loadDZN(names[run.range(0) - 1]);
    interfaces.flick->prepareDZN(movie);
    return movie;
}

// Every fourth frame of the movie to its end, each waited for and presented, then f() for every frame before the
// movie's end. The number of those frames.
template <class after>
int playEveryFourthFrame(designt* movie, after&& f)
{
    int frames = 0;
    for (int n = 0;; n += 4) {
        showclock::set(n / 60.0);
        std::fill(std::begin(state.pixels), std::end(state.pixels), 0.0);
        session_beginFrame();
        const std::int32_t end = interfaces.flick->showDZN(movie, showclock::movieFrame(showclock::now()));
        std::uint8_t pixel[4];
        state.real.GetBuffer(0, 0, 1, 1, pixel);   // waits until the frame is drawn
        state.real.ShowBuffer();
        if (end != 0) return frames;
        f();
        ++frames;
    }
}

void overdraw(benchmark::State& run)
{
    renderert sorting;
    designt* movie = start(run, &sorting);
    state.counting = true;
    state.leftOut = none;
    glGenQueries(1, &state.query);
    double sum[kinds] = {}, worst = 0.0;
    int frames = 0;
    for (auto _ : run)
        frames = playEveryFourthFrame(movie, [&] {
            double all = 0.0;
            for (int k = 0; k < kinds; ++k) sum[k] += state.pixels[k], all += state.pixels[k];
            worst = std::max(worst, all);
        });
    const double area = static_cast<double>(state.width) * state.height;
    double all = 0.0;
    for (int k = 0; k < kinds; ++k) {
        run.counters[kindNames[k]] = sum[k] / frames / area;
        all += sum[k];
    }
    run.counters["all"] = all / frames / area;
    run.counters["worst"] = worst / area;
    glDeleteQueries(1, &state.query);
    testing_support::stopEngine();
}

// Arguments as overdraw's, then the kind left out (4: none).
void leavingOut(benchmark::State& run)
{
    renderert sorting;
    designt* movie = start(run, &sorting);
    state.counting = false;
    state.leftOut = static_cast<int>(run.range(4));
    double ms = 0.0;
    for (auto _ : run) {
        const auto begin = std::chrono::steady_clock::now();
        const int frames = playEveryFourthFrame(movie, [] {});
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() / frames;
    }
    run.counters["ms_per_frame"] = ms;
    testing_support::stopEngine();
}

}  // namespace

BENCHMARK(overdraw)
    ->ArgNames({"scene", "renderer", "width", "height"})
    ->ArgsProduct({{1, 2, 3}, {rendererOpenGL, rendererDirect3D}, {640}, {480}})
    ->ArgsProduct({{1, 2, 3}, {rendererOpenGL}, {1920}, {1080}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(leavingOut)
    ->ArgNames({"scene", "renderer", "width", "height", "without"})
    ->ArgsProduct({{1, 2, 3}, {rendererOpenGL}, {1920}, {1080}, {none, quads, video, meshes}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
