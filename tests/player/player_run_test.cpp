// player_run_test.cpp -- the player's command line, and the linked show rendered at chosen moments.
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sound/music_maker.h"
#include "support/command_run.h"
#include "support/png_read.h"

namespace {

using testing_support::readPng;
using testing_support::runt;

// Runs a command line of the player or the toolchain, its standard error kept with its output.
runt run(const std::string& arguments) { return testing_support::run(arguments + " 2>&1"); }

TEST(PlayerOptions, MistakesAreRefusedBeforeAnythingStarts)
{
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"--fps 30", "--fps goes with --capture or --frames"},
        {"--capture a.mp4 --frames 1", "--capture and --frames do not go together"},
        {"--frames 1,x", "--frames takes times in seconds"},
        {"--frames -1", "--frames takes times in seconds"},
        {"--frames 1 --size 10x10", "--size takes WxH"},
        {"--capture a.mp4 --fps 0", "--fps takes 1 to 240"},
        {"--capture", "unknown option '--capture' or its value is missing"},
        {"--renderer vulkan", "--renderer takes gl or d3d8"},
        {"--renderer", "unknown option '--renderer' or its value is missing"},
        {"--log /nonexistent-folder/run.log", "cannot write the log file '/nonexistent-folder/run.log'"},
    };
    for (const auto& c : cases) {
        const runt r = run(std::string(QUAVER_PLAYER) + " " + c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
    }
    const runt help = run(std::string(QUAVER_PLAYER) + " --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--window", "--fullscreen", "--silent", "--renderer", "--log", "--capture", "--fps", "--frames", "--out", "--size"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

TEST(PlayerOptions, ABarePlayerWithoutItsArchiveStopsAtTheFirstMovie)
{
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "quaver_bare_player";
    const runt r = run(std::string(QUAVER_PLAYER) + " --frames 1 --out " + out.string());
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find("fatal error!"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("loadFileToTemp(dznfile) (file flick("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("archive: no member data\\loading.dzn\n"), std::string::npos) << r.output;
}

// The log's first line names the renderer that draws, even in a run that stops at its first movie.
TEST(PlayerOptions, TheLogBeginsWithTheChosenRenderersBanner)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quaver_player_log";
    std::filesystem::create_directories(dir);
    const struct {
        const char* option;
        const char* banner;
    } cases[] = {{"", "K3D OpenGL Renderer v0.02."}, {"--renderer gl", "K3D OpenGL Renderer v0.02."}, {"--renderer d3d8", "K3D Direct3D Renderer v0.08."}};
    for (const auto& c : cases) {
        const std::filesystem::path log = dir / "run.log";
        std::filesystem::remove(log);
        const runt r = run(std::string(QUAVER_PLAYER) + " --frames 1 --out " + dir.string() + " --log " + log.string() + " " + c.option);
        EXPECT_EQ(r.status, 255) << r.output;
        std::ifstream in(log);
        std::string first, second;
        std::getline(in, first);
        std::getline(in, second);
        EXPECT_EQ(first, c.banner) << c.option;
        EXPECT_EQ(second, "unpack file: data\\loading.dzn") << "then what the modules log";
    }
}

// The show at a few moments of each scene, against pictures checked by eye: the titles, the crystal scene in
// scene 1, the hall's flight in scene 2, the crystal placed again and the radar clip in scene 3. After a change to
// the show, QUAVER_UPDATE_REFERENCES=1 writes new reference pictures into tests/player/reference/ for review.
TEST(PlayerFrames, TheShowLooksAsExpectedAtChosenMoments)
{
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "quaver_show_frames";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::vector<std::string> moments = {"2", "12", "20", "36", "52", "66"};
    std::string list;
    for (const auto& m : moments) list += (list.empty() ? "" : ",") + m;
    const std::filesystem::path log = out / "run.log";
    const runt r = run(std::string(QUAVER_SHOW) + " --frames " + list + " --size 160x120 --out " + out.string() +
                       " --log " + log.string());
    ASSERT_EQ(r.status, 0) << r.output;

    // Each scene file is loaded once (the log's line is interrupted by the file's own) and shared by the second
    // placement; one clip opens for the video surface, one for the scene texture.
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"flick loading scene: unpack file: data\\crystal.k3d\n", "flick loading scene: unpack file: data\\hall.k3d\n",
                             "flick scene: crystal.k3d\n", "flick loading video: radar.dv\n", "\nvideo: ripple.dv\n"}) {
        std::size_t count = 0;
        for (std::size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << line << " in\n" << logged;
    }

    const std::filesystem::path references = std::filesystem::path(QUAVER_SOURCE_DIR) / "tests/player/reference";
    const bool update = std::getenv("QUAVER_UPDATE_REFERENCES") != nullptr;
    for (const auto& m : moments) {
        const std::filesystem::path made = out / (m + ".png"), reference = references / ("show_" + m + ".png");
        if (update) {
            std::filesystem::create_directories(references);
            std::filesystem::copy_file(made, reference, std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        int w = 0, h = 0, rw = 0, rh = 0;
        const auto picture = readPng(made, &w, &h), expected = readPng(reference, &rw, &rh);
        ASSERT_FALSE(picture.empty()) << made;
        ASSERT_FALSE(expected.empty()) << reference;
        ASSERT_EQ(w, 160);
        ASSERT_EQ(h, 120);
        ASSERT_EQ(picture.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < picture.size(); ++i) differing += std::abs(picture[i] - expected[i]) > 24;
        EXPECT_LT(differing, picture.size() / 100) << "moment " << m << "s differs from " << reference;
    }
}

// Seconds of the longest stream in a media file, or -1 when it cannot be read.
double mediaSeconds(const std::filesystem::path& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1.0;
    double seconds = -1.0;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration > 0)
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
    return seconds;
}

// Frames of a movie's main timeline, read back with `quaver dzn dump`.
int movieFrames(const std::filesystem::path& movie)
{
    const runt dump = run(std::string(QUAVER_PROGRAM) + " dzn dump " + movie.string());
    if (dump.status != 0) return -1;
    const auto json = nlohmann::json::parse(dump.output, nullptr, false);
    if (json.is_discarded() || !json.contains("movies") || json["movies"].empty()) return -1;
    return static_cast<int>(json["movies"][0]["frames"].size());
}

// The sample show relinked with 4 seconds of music: once the music ends the show goes on in time, so the recording
// runs to the end of scene 3 and then stops, its sound silent after the music.
TEST(PlayerRun, AShowWhoseMusicIsShorterThanItsMoviesPlaysToItsEnd)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "quaver_short_music";
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy(QUAVER_SHOW_DATA, dir / "data", fs::copy_options::recursive);
    const soundtest::bytes music = soundtest::makeMusic({.seconds = 4.0});
    {
        FILE* file = std::fopen((dir / "data" / "kalindor.ogg").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(music.data(), 1, music.size(), file);
        std::fclose(file);
    }
    const std::string quaver = QUAVER_PROGRAM;
    ASSERT_EQ(run(quaver + " pack --root " + (dir / "data").string() + " " + (dir / "short.rar").string() + " " +
                  (dir / "data").string()).status, 0);
    ASSERT_EQ(run(quaver + " link " + QUAVER_PLAYER + " " + (dir / "short.rar").string() + " -o " +
                  (dir / "short").string()).status, 0);
    double scenes = 0.0;
    for (const char* name : {"scene1.dzn", "scene2.dzn", "scene3.dzn"}) {
        const int frames = movieFrames(dir / "data" / name);
        ASSERT_GT(frames, 0) << name;
        scenes += frames / 25.0;
    }
    ASSERT_GT(scenes, 10.0) << "the movies outlast the music by far";

    // A show that never ends is stopped by the time limit and fails the test instead of hanging it.
    const fs::path video = dir / "short.mp4";
    const runt r = run("timeout 300 " + (dir / "short").string() + " --capture " + video.string() +
                       " --fps 5 --size 32x24");
    ASSERT_EQ(r.status, 0) << r.output;
    const double seconds = mediaSeconds(video);
    EXPECT_GT(seconds, scenes) << "the recording holds all three scenes";
    EXPECT_LT(seconds, scenes + 60.0) << "and ends with them";
    fs::remove_all(dir);
}

}  // namespace

namespace {

// Both renderers play the show to the same moments of every scene, and their whole frames agree, 3D viewports and the
// radar's video surface included: the share of pixels whose channels all lie within 12 of each other is printed for
// each moment. The one difference left by design is the light model (Direct3D's lights are brighter: diffuse 0.3 with
// ambient 0.1, against OpenGL's diffuse 0.2), which costs a moment as much of its share as lit surfaces cover of the
// frame: the crystal in scenes 1 and 3, and most of all the hall of scene 2, lit from edge to edge.
TEST(PlayerFrames, BothRenderersDrawTheShowAlike)
{
    const struct {
        const char* seconds;
        double share;   // at least this many pixels agree
    } moments[] = {{"1", 0.99},  {"10", 0.99}, {"16", 0.99}, {"20", 0.90}, {"29", 0.92}, {"36", 0.55},
                   {"52", 0.78}, {"63", 0.95}, {"72", 0.95}, {"82", 0.95}, {"90", 0.95}};
    std::string list;
    for (const auto& m : moments) list += (list.empty() ? "" : ",") + std::string(m.seconds);
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "quaver_show_renderers";
    std::filesystem::remove_all(base);
    for (const char* renderer : {"gl", "d3d8"}) {
        const runt r = run(std::string(QUAVER_SHOW) + " --renderer " + renderer + " --frames " + list + " --size 320x240 --out " +
                           (base / renderer).string());
        ASSERT_EQ(r.status, 0) << renderer << ": " << r.output;
    }
    for (const auto& m : moments) {
        const std::string name = std::string(m.seconds) + ".png";
        const auto gl = readPng(base / "gl" / name), d3d = readPng(base / "d3d8" / name);
        ASSERT_FALSE(gl.empty()) << m.seconds;
        ASSERT_EQ(gl.size(), d3d.size()) << m.seconds;
        std::size_t agreeing = 0;
        for (std::size_t i = 0; i < gl.size(); i += 3) {
            int pixel = 0;
            for (std::size_t c = 0; c < 3; ++c) pixel = std::max(pixel, std::abs(gl[i + c] - d3d[i + c]));
            agreeing += pixel <= 12;
        }
        const double share = static_cast<double>(agreeing) / static_cast<double>(gl.size() / 3);
        std::printf("moment %2s s: %.2f %% of the pixels within 12 of each other\n", m.seconds, 100.0 * share);
        EXPECT_GE(share, m.share) << "moment " << m.seconds << " s";
    }
}

}  // namespace
