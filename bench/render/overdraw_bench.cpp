// overdraw_bench.cpp -- the pixels the show's scenes draw per frame, as multiples of the frame's area (overdraw),
// split by kind of draw: movie quads and pictures, video surfaces, scene meshes, and clears. Every fourth frame of
// each scene's movie is drawn at 60 frames a second of show time, as the benchmark run plays it, through the real
// renderer on an off-screen surface; an occlusion query around each draw counts the pixels it wrote (blended and
// alpha-tested ones included until the test drops them), and each clear counts the whole frame.
//
//   build/bench/render/overdraw_bench --benchmark_counters_tabular=true
//
// Counters per frame: quads, video, meshes, clears and all, in frame areas; worst is the most of any one frame. A
// quad of colour alpha -1 is a video surface. The time is per run of the scene, queries included, so it is no
// frame-rate figure: `kalindor --benchmark` is.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "core/showclock.h"
#include "movie/flick.h"
#include "render/quad.h"
#include "render/renderer_local.h"
#include "support/engine.h"

namespace {

enum kindt { quads, video, meshes, clears, kinds };
constexpr const char* kindNames[kinds] = {"quads", "video", "meshes", "clears"};

struct countt {
    double pixels[kinds];
};
countt frame;
renderert real;
GLuint query;

template <class draw>
void counted(kindt kind, draw&& call)
{
    glBeginQuery(GL_SAMPLES_PASSED, query);
    call();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    frame.pixels[kind] += samples;
}

std::int32_t width, height;

void renderQuad(quadt* quad)
{
    counted(render::opaqueQuad(quad->color[3]) ? video : quads, [&] { real.renderQuad(quad); });
}
void renderImage(float x, float y, float w, float h, float alpha, imaget* image)
{
    counted(quads, [&] { real.RenderImage(x, y, w, h, alpha, image); });
}
void renderObject(nodet* node, scenet* scene)
{
    counted(meshes, [&] { real.RenderObject(node, scene); });
}
void clearBuffer()
{
    real.ClearBuffer();
    frame.pixels[clears] += static_cast<double>(width) * height;
}
void clearZBuffer()
{
    real.ClearZBuffer();
    frame.pixels[clears] += static_cast<double>(width) * height;
}

void overdraw(benchmark::State& run)
{
    const auto scene = static_cast<int>(run.range(0));
    const auto kind = static_cast<std::int32_t>(run.range(1));
    width = static_cast<std::int32_t>(run.range(2));
    height = static_cast<std::int32_t>(run.range(3));
    testing_support::startEngine({.width = width, .height = height, .rendererKind = kind, .folder = QUAVER_SHOW_DATA});
    real = *interfaces.renderer;
    renderert counting = real;
    counting.renderQuad = renderQuad;
    counting.RenderImage = renderImage;
    counting.RenderObject = renderObject;
    counting.ClearBuffer = clearBuffer;
    counting.ClearZBuffer = clearZBuffer;
    interfaces.renderer = &counting;
    glGenQueries(1, &query);

    const char* names[] = {"scene1.dzn", "scene2.dzn", "scene3.dzn"};
    designt* movie = interfaces.flick->loadDZN(names[scene - 1]);
    interfaces.flick->prepareDZN(movie);
    double sum[kinds] = {}, worst = 0.0;
    int frames = 0;
    for (auto _ : run) {
        for (int f = 0;; f += 4) {
            showclock::set(f / 60.0);
            frame = {};
            session_beginFrame();
            const std::int32_t end = interfaces.flick->showDZN(movie, showclock::movieFrame(showclock::now()));
            real.ShowBuffer();
            if (end != 0) break;
            double all = 0.0;
            for (int k = 0; k < kinds; ++k) sum[k] += frame.pixels[k], all += frame.pixels[k];
            worst = std::max(worst, all);
            ++frames;
        }
    }
    const double area = static_cast<double>(width) * height;
    double all = 0.0;
    for (int k = 0; k < kinds; ++k) {
        run.counters[kindNames[k]] = sum[k] / frames / area;
        all += sum[k];
    }
    run.counters["all"] = all / frames / area;
    run.counters["worst"] = worst / area;
    run.counters["frames"] = frames;

    glDeleteQueries(1, &query);
    interfaces.renderer = &real;
    testing_support::stopEngine();
}

}  // namespace

BENCHMARK(overdraw)
    ->ArgNames({"scene", "renderer", "width", "height"})
    ->ArgsProduct({{1, 2, 3}, {rendererOpenGL, rendererDirect3D}, {640}, {480}})
    ->ArgsProduct({{1, 2, 3}, {rendererOpenGL}, {1920}, {1080}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
