// k3d_fixture.h -- what the scene tests share: the engine with files served from memory, a renderer that records texture
// uploads and announced meshes, small scenes made with the toolchain's writer, and word access to K3D files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clip/dv.h"
#include "core/bytes.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "k3d/k3d_tool.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "scene/k3d_format.h"
#include "scene/k3d_local.h"
#include "support/engine.h"
#include "support/memory_files.h"

namespace scenetest {

using testing_support::files;

struct recordingt {
    std::vector<std::pair<imaget*, std::int32_t>> uploads;   // (image, mipmap) of each AddTexture
    std::vector<nodet*> announced;                           // addObject's nodes in order
    std::vector<std::string> draws;                          // "AddTexture", "RenderObject" and "DeleteTexture" while drawing
    std::uint32_t nextTexture = 100;
};
inline recordingt& recording()
{
    static recordingt r;
    return r;
}

renderert* recordingRenderer();

// An uncompressed 32-bit TGA of w x h pixels, bottom row first; pixel i = colour(i) as 0xAARRGGBB.
std::vector<std::uint8_t> tga(int w, int h, std::uint32_t (*colour)(int));

class Scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine({.renderer = recordingRenderer(), .log = &quietLog});
        recording() = {};
        files()["wall.tga"] = tga(2, 2, [](int i) { return 0xFF000000u + static_cast<std::uint32_t>(i); });
    }
    void TearDown() override { testing_support::stopEngine(); }
    scenet* load(const k3dtool::scenet& scene, const char* name = "test.k3d")
    {
        files()[name] = k3dtool::write(scene);
        return k3d_loadK3d(name);
    }

    static void noLine(const char*) {}
    static void nothing() {}
    static inline logt quietLog = {.initSystem = noLine, .freeSystem = nothing, .addLine = noLine};
};

// --- Small scenes ---

// A square of two triangles in the z = 0 plane with texture coordinates, and one vertex no face uses.
k3dtool::mesht square(std::int32_t material = 0);

// A root with a mesh node ("square", with a child "child" sharing its mesh), a camera "eye" with four tracks, a
// light "lamp", one material with one texture, and position, rotation and scale tracks on the mesh node.
k3dtool::scenet basicScene();


// A 16 x 16 clip of two seconds (60 frames, give or take the encoder's rounding) at the path, made by quaver dv
// encode from a video ffmpeg writes: the first half second red, the rest blue. Returns the file's bytes.
std::vector<std::uint8_t> twoColourClip(const std::filesystem::path& clip);

// --- Words of a file by data offset (file offset - 8) ---

inline std::uint32_t word(const std::vector<std::uint8_t>& f, std::uint32_t at) { return bytes::u32(f, 8ull + at); }
inline void put(std::vector<std::uint8_t>& f, std::uint32_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) f[8 + at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint32_t table(const std::vector<std::uint8_t>& f) { return bytes::u32(f, 4); }
// Appends one entry to the relocation table, which the writer puts at the end of the file.
inline void addRelocation(std::vector<std::uint8_t>& f, std::uint32_t at)
{
    put(f, table(f), word(f, table(f)) + 1);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(at >> (8 * i)));
}
inline std::string problemOf(const std::vector<std::uint8_t>& file)
{
    char problem[200] = "";
    return k3dfile::check(file, problem, sizeof problem) ? std::string() : std::string(problem);
}

}  // namespace scenetest
