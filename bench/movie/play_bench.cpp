// play_bench.cpp -- CPU time of one flick_showDZN call on a busy movie: 100 layers in the main timeline, sprites
// nested three deep, every layer moving every frame. The renderer only counts the quads it is handed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "archive/file.h"
#include "core/interfaces.h"
#include "dzn/dzn_model.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "movie/flick_local.h"
#include "render/renderer.h"
#include "support/engine.h"

namespace {

std::vector<std::uint8_t> movie;
std::int64_t quads;

// The name is ignored: any file asked for is the movie, and the destination must have room for all
// of it.
std::int32_t loadFile(const char*, void* destination)
{
    std::memcpy(destination, movie.data(), movie.size());
    return static_cast<std::int32_t>(movie.size());
}
std::int32_t loadFileToTemp(const char* name) { return loadFile(name, interfaces.mem->temparea); }
void noParam(void*) {}
void nothing() {}
filet files = {.initSystem = noParam, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp, .freeSystem = nothing};
void addTexture(imaget* image, std::int32_t) { image->texture = 1; }
void renderQuad(quadt*) { ++quads; }
// Just the two callbacks with a function here may be called; a path that reached another one would
// call a null pointer.
renderert counting = {.initSystem = nullptr, .Close = nullptr, .Resize = nullptr, .RenderObject = nullptr,
                      .addObject = nullptr, .AddTexture = addTexture, .DeleteTexture = nullptr, .SetCamera = nullptr,
                      .GetCameraMatrix = nullptr, .GetBuffer = nullptr, .ShowBuffer = nullptr, .ClearBuffer = nullptr,
                      .ClearZBuffer = nullptr, .RenderImage = nullptr, .SetLight = nullptr, .renderQuad = renderQuad,
                      .setViewport = nullptr, .resetViewport = nullptr, .QueryRenderer = nullptr};

dzn::commandt shape(std::uint32_t id, int depth, float x, float y)
{
    dzn::commandt c;
    c.type = 1;
    c.shape = {.id = id, .depth = depth, .extra = 0, .unused = 0, .object = -1,
               .matrix = dzn::matrixt{1, 0, 0, 1, x, y}, .color = dzn::colorTransformt{}};
    return c;
}

dzn::commandt sprite(std::int32_t id, int depth, float x, float y)
{
    dzn::commandt c;
    c.type = 2;
    c.sprite = {.unused = 0, .id = id, .depth = depth, .extra = 0, .name = std::nullopt, .sMovie = 0,
                .matrix = dzn::matrixt{0.9f, 0.1f, -0.1f, 0.9f, x, y}, .color = std::nullopt};
    return c;
}

// Main timeline: 70 moving shapes and 30 moving sprites of level 1. Each level holds 5 moving shapes and, but
// the last, one sprite of the next level: 70 + 30 * 15 = 520 quads a frame.
dzn::designt busyMovie()
{
    dzn::designt d;
    dzn::bitmapt b{.id = 1, .format = 9, .width = 0, .height = 0, .texture = 0, .data = {1, 2, 3, 4}};
    d.bitmaps.push_back(b);
    // The square repeats its first point to close the outline. Its bitmap number matches the
    // bitmap above, and its id 10 is what the shape commands refer to.
    dzn::objectt o{.id = 10, .kind = 0, .xMin = 0, .yMin = 0, .xMax = 8, .yMax = 8,
                   .points = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}}, .bitmap = 1, .fillMatrix = {32, 0, 0, 32, 0, 0}};
    d.objects.push_back(o);
    dzn::moviet main{.id = 0, .frames = std::vector<dzn::framet>(100), .layers = 0, .currentFrame = 0};
    // Frame 0 places sprite 100 at depths 70 to 99. Later frames pass -1 instead of an id, with a
    // new matrix for the sprite already at that depth.
    for (int k = 0; k < 100; ++k)
        for (int depth = 0; depth < 100; ++depth)
            main.frames[static_cast<std::size_t>(k)].commands.push_back(
                depth < 70 ? shape(10, depth, float(k + depth), float(depth))
                           : sprite(k == 0 ? 100 : -1, depth, float(k), float(depth * 3)));
    d.movies.push_back(main);
    // The sprites get ids 100, 101 and 102. The first holds 101 and the second 102, at depth 5
    // above their shapes at 0 to 4; the third holds shapes alone, which ends the nesting.
    for (int level = 0; level < 3; ++level) {
        dzn::moviet s{.id = static_cast<std::uint32_t>(100 + level), .frames = std::vector<dzn::framet>(10), .layers = 0,
                      .currentFrame = 0};
        for (int k = 0; k < 10; ++k) {
            auto& commands = s.frames[static_cast<std::size_t>(k)].commands;
            for (int depth = 0; depth < 5; ++depth) commands.push_back(shape(10, depth, float(k * depth), float(k)));
            if (level < 2) commands.push_back(sprite(k == 0 ? 101 + level : -1, 5, float(k), 2.0f));
        }
        d.movies.push_back(s);
    }
    return d;
}

void BM_ShowDZN(benchmark::State& state)
{
    // The engine is started and stopped within the function, as the library may call it more than
    // once.
    testing_support::startEngine({.renderer = &counting, .files = &files});
    movie = dzn::write(busyMovie());
    designt* design = flick_loadDZN("busy.dzn");
    flick_prepareDZN(design);
    float frame = 0.0f;
    // Cleared after loading and preparing, so that the counter covers the timed calls alone.
    quads = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(flick_showDZN(design, frame));
        frame += 0.4f;   // 25 movie frames a second on a 60 Hz display
        // The main timeline has frames 0 to 99, so the position goes back to 0 before passing the
        // last one, after about 248 calls at 0.4 each.
        if (frame >= 99.0f) frame = 0.0f;
    }
    // A result other than about 520 means that the movie is not being drawn as busyMovie lays it
    // out, and the timing is then not comparable.
    state.counters["quads/frame"] = benchmark::Counter(static_cast<double>(quads) / static_cast<double>(state.iterations()));
    testing_support::stopEngine();
}
BENCHMARK(BM_ShowDZN)->Unit(benchmark::kMicrosecond);

}  // namespace
