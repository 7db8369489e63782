// movie_fixture.h -- what the movie tests share: heaps, movie files served from memory, a recording renderer and
// log, and small designs built with the toolchain's writer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/file.h"
#include "clip/dv.h"
#include "support/engine.h"
#include "support/memory_files.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "dzn/dzn_model.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "movie/flick_local.h"
#include "render/renderer.h"

namespace movietest {

using testing_support::files;
using testing_support::memoryFiles;

// What a quad was drawn with, copied out of the renderer's record.
struct drawnt {
    float x[4], y[4], u[4], v[4];
    std::uint32_t texture;
    float color[4];
};

struct recordingt {
    std::vector<drawnt> quads;
    std::vector<std::string> calls;   // texture and viewport calls in order, with their arguments
    std::vector<std::string> log;
    std::uint32_t nextTexture = 100;
};
inline recordingt& recording()
{
    static recordingt r;
    return r;
}

void recordQuad(quadt* quad);   // movie_fixture.cpp: the one file that sees the renderer's quad record

inline void addTexture(imaget* image, std::int32_t)
{
    image->texture = recording().nextTexture++;
    recording().calls.push_back("AddTexture " + std::to_string(image->texture));
}
inline void addLine(const char* text) { recording().log.emplace_back(text); }
inline void logNothing(const char*) {}
inline void logStop() {}
inline logt recordingLog = {.initSystem = logNothing, .freeSystem = logStop, .addLine = addLine};

renderert* recordingRenderer();

// The engine with the recording renderer and log. The real image library stays in the registry.
class Movie : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine({.renderer = recordingRenderer(), .log = &recordingLog});
        recording() = {};
        flick::state = {};
    }
    void TearDown() override { testing_support::stopEngine(); }

    designt* load(const dzn::designt& design, const char* name = "test.dzn")
    {
        files()[name] = dzn::write(design);
        return flick_loadDZN(name);
    }
    designt* prepare(const dzn::designt& design)
    {
        designt* d = load(design);
        flick_prepareDZN(d);
        return d;
    }
};

// --- Small designs ---

inline dzn::matrixt translate(float x, float y) { return {1, 0, 0, 1, x, y}; }

// An object of w x h movie units filled by bitmap at one bitmap pixel per unit.
inline dzn::objectt rectangle(std::uint32_t id, std::uint32_t bitmap, float w, float h, std::size_t points = 5)
{
    dzn::objectt o{.id = id, .kind = 0, .xMin = 0, .yMin = 0, .xMax = w, .yMax = h, .points = {}, .bitmap = bitmap,
                   .fillMatrix = {32, 0, 0, 32, 0, 0}};
    const std::array<float, 2> corners[] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}, {w, h}};
    for (std::size_t i = 0; i < points; ++i) o.points.push_back(corners[i % 6]);
    return o;
}

// A 32-bit lossless bitmap (format 5, kind 5) of w x h pixels of one colour.
std::vector<std::uint8_t> lossless32(int w, int h, std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b);
inline dzn::bitmapt solidBitmap(std::uint32_t id, int w, int h)
{
    return {.id = id, .format = static_cast<std::uint32_t>(dznformat::bitmapFormatt::losslessAlpha), .width = 0, .height = 0,
            .texture = 0, .data = lossless32(w, h, 255, 200, 100, 50)};
}

inline dzn::commandt placeShape(std::uint32_t id, std::int32_t depth, std::optional<dzn::matrixt> m,
                                std::optional<dzn::colorTransformt> c = std::nullopt)
{
    dzn::commandt cmd;
    cmd.type = 1;
    cmd.shape = {.id = id, .depth = depth, .extra = 0, .unused = 0, .object = -1, .matrix = m, .color = c};
    return cmd;
}

inline dzn::commandt placeSprite(std::int32_t id, std::int32_t depth, std::optional<dzn::matrixt> m,
                                 std::optional<dzn::colorTransformt> c = std::nullopt)
{
    dzn::commandt cmd;
    cmd.type = 2;
    cmd.sprite = {.unused = 0, .id = id, .depth = depth, .extra = 0, .name = std::nullopt, .sMovie = 0, .matrix = m,
                  .color = c};
    return cmd;
}

inline dzn::commandt removeDepth(std::int32_t depth)
{
    dzn::commandt cmd;
    cmd.type = 0;
    cmd.depth = depth;
    return cmd;
}

inline dzn::moviet timeline(std::uint32_t id, int frames)
{
    dzn::moviet m;
    m.id = id;
    m.frames.resize(static_cast<std::size_t>(frames));
    return m;
}

// One 8 x 8 bitmap (id 1), one 8 x 8 shape (id 10), and a main timeline of frames frames.
inline dzn::designt basicDesign(int frames)
{
    dzn::designt d;
    d.bitmaps.push_back(solidBitmap(1, 8, 8));
    d.objects.push_back(rectangle(10, 1, 8, 8));
    d.movies.push_back(timeline(0, frames));
    return d;
}

}  // namespace movietest
