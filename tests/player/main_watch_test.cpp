// main_watch_test.cpp -- --watch over a long authoring session: hundreds of reloads of a scene and of a movie in one
// run, under both renderers, with the player's memory flat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/file.h"
#include "memory/memsys.h"
#include "movie/flick.h"
#include "player/main_local.h"
#include "render/renderer.h"
#include "support/command_run.h"
#include "support/engine.h"
#include "video/video.h"

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }

// Compiles a description with `quaver KIND build` into target.
void build(const char* kind, const fs::path& description, const std::string& text, const fs::path& target)
{
    std::ofstream(description) << text;
    const testing_support::runt r = testing_support::run(std::string(QUAVER_PROGRAM) + " " + kind + " build " +
                                                         description.string() + " -o " + target.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
}

// An uncompressed 256 x 256 TGA picture of one colour: 192 KiB of pixels, a texture worth noticing if kept.
std::string tgaPicture(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::string file(18, '\0');
    file[2] = 2;   // uncompressed true colour
    file[13] = file[15] = 1;   // 256 x 256
    file[16] = 24;
    for (int i = 0; i < 256 * 256; ++i) file += {static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red)};
    return file;
}

// A sphere of `around` x 32 segments (over 12000 corners, most of a Direct3D stream buffer), textured.
std::string sceneDescription(int around)
{
    return R"({"length": 30, "materials": {"paint": {"diffuse": [1, 1, 1], "textures": ["paint.tga"]}},
        "meshes": {"ball": {"primitive": "sphere", "radius": 3, "segments": [)" + std::to_string(around) + R"(, 32], "material": "paint"}},
        "nodes": [{"name": "ball", "mesh": "ball"}],
        "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0], "fov": 45}]})";
}

// A movie of `frames` frames: a picture over the stage and, where a scene is named, that scene in front of it.
std::string movieDescription(int frames, const char* scene)
{
    std::string text = R"({"frames": )" + std::to_string(frames) + R"(, "bitmaps": {"back": {"file": "back.png"}},
        "shapes": {"back": {"bitmap": "back", "rect": [0, 0, 400, 300]}}, )";
    if (scene)
        text += R"("objects": {"room": {"scene": ")" + std::string(scene) +
                R"(", "camera": "front", "offset": 0, "speed": 1, "rect": [0, 0, 400, 300]}},
                   "layers": [{"depth": 1, "shape": "back", "keys": [{"frame": 0}]}, {"depth": 2, "object": "room", "keys": [{"frame": 0}]}]})";
    else
        text += R"("layers": [{"depth": 1, "shape": "back", "keys": [{"frame": 0}]}]})";
    return text;
}

// The resident set of this process in KiB.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::int32_t bytesInRegions()
{
    std::int32_t bytes = 0;
    for (int region = 1; region <= memRegions; ++region) bytes += mem_bytesUsed(region);
    return bytes;
}

class Watch : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Watch, HundredsOfReloadsOfASceneAndOfAMovieKeepThePlayersMemoryFlat)
{
    const fs::path base = fs::temp_directory_path() / ("quaver_watch_" + std::to_string(GetParam())), work = base / "work",
                   data = base / "data";
    fs::remove_all(base);
    fs::create_directories(work);
    fs::create_directories(data);
    writeFile(data / "paint.tga", tgaPicture(200, 120, 40));
    build("k3d", work / "a.json", sceneDescription(64), work / "a.k3d");
    build("k3d", work / "b.json", sceneDescription(60), work / "b.k3d");
    fs::copy_file(work / "a.k3d", data / "hall.k3d");
    writeFile(work / "back.tga", tgaPicture(20, 40, 200));
    const testing_support::runt png = testing_support::run("convert " + (work / "back.tga").string() + " " + (work / "back.png").string());
    ASSERT_EQ(png.status, 0) << png.output;
    build("dzn", work / "a_movie.json", movieDescription(2000, "hall.k3d"), work / "a.dzn");
    build("dzn", work / "b_movie.json", movieDescription(2001, "hall.k3d"), work / "b.dzn");
    build("dzn", work / "loading.json", movieDescription(10, nullptr), data / "loading.dzn");
    fs::copy_file(work / "a.dzn", data / "scene1.dzn");
    fs::copy_file(data / "loading.dzn", data / "scene2.dzn");
    fs::copy_file(data / "loading.dzn", data / "scene3.dzn");

    testing_support::startEngine({.width = 64, .height = 48, .rendererKind = GetParam(), .files = file_useFolder(data.c_str())});
    script::state = {};
    script::state.registry = &interfaces;
    flick::forgetScenes(0);   // another run of this process may have filled the scene registry
    main_initLoading();
    main_initScene1();
    main_initScene2();
    main_initScene3();
    main_freeLoading();
    script::startWatching(data.c_str());

    constexpr int reloads = 200, settled = 21;   // compared with the last, which wrote the same version
    const struct {
        const char* file;
        std::string versions[2];   // of different sizes, so that every write is seen
    } changes[] = {
        {"hall.k3d", {bytesOf(work / "b.k3d"), bytesOf(work / "a.k3d")}},
        {"scene1.dzn", {bytesOf(work / "b.dzn"), bytesOf(work / "a.dzn")}},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.file);
        std::int32_t heap = 0, regions = 0;
        long resident = 0;
        for (int i = 0; i < reloads; ++i) {
            writeFile(data / change.file, change.versions[i % 2]);
            script::state.nextLook = 0;
            testing::internal::CaptureStderr();
            script::watchStep();
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_NE(said.find("kalindor: reloaded scene1.dzn"), std::string::npos) << i << ": " << said;
            interfaces.renderer->ClearBuffer();
            interfaces.flick->showDZN(script::state.scene1Movie, static_cast<float>(i % 100));
            interfaces.video->showFrame();
            if (i == settled) heap = mem_bytesUsed(0), regions = bytesInRegions(), resident = residentKiB();
        }
        EXPECT_EQ(mem_bytesUsed(0), heap) << "nothing more in the static heap itself";
        EXPECT_EQ(bytesInRegions(), regions) << "the regions hold one load of each kind";
        EXPECT_LT(residentKiB() - resident, 16 * 1024) << "pictures, textures and decoders are given back";
    }
    script::stopWatching();
    testing_support::stopEngine();
    fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Renderers, Watch, ::testing::Values(rendererOpenGL, rendererDirect3D),
                         [](const auto& info) { return info.param == rendererOpenGL ? "OpenGL" : "Direct3D"; });

}  // namespace
