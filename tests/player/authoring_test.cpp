// authoring_test.cpp -- the player's modes for authors, end to end: a small show made here, played from its folder
// from a chosen time, recorded from there, looped, reloaded while it plays, and measured.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/png_read.h"
#include "test_show.h"

#include <signal.h>
#include <unistd.h>


namespace {

namespace fs = std::filesystem;

using testing_support::readPng;
using testing_support::run;
using testing_support::runt;

std::string player() { return std::string("SDL_VIDEODRIVER=offscreen ") + QUAVER_PLAYER; }

using testshow::buildMovie;

// A movie of `frames` frames: the whole stage in one colour, and from frame `blueFrom` (if any) blue over its right
// half.
std::string movieDescription(int frames, const char* colour, int blueFrom = -1)
{
    std::string layers = R"({"depth": 1, "shape": "back", "keys": [{"frame": 0}]})";
    if (blueFrom >= 0) layers += R"(, {"depth": 2, "shape": "right", "keys": [{"frame": )" + std::to_string(blueFrom) + "}]}";
    return R"({"frames": )" + std::to_string(frames) + R"(, "bitmaps": {"back": {"file": ")" + colour +
           R"(.png"}, "blue": {"file": "blue.png"}}, "shapes": {"back": {"bitmap": "back", "rect": [0, 0, 400, 300]},
           "right": {"bitmap": "blue", "rect": [200, 0, 200, 300]}}, "layers": [)" + layers + "]}";
}

// The test show: red scene 1 (1 s), green scene 2 (2 s) with blue over its right half from its frame 20, blue
// scene 3 (0.4 s by default). The file names differ in case from what the player asks for, as an author's may.
fs::path makeShow(const char* name, int scene1Frames = 25, int scene3Frames = 10)
{
    const fs::path base = testshow::newShow(name), work = base / "work", data = base / "data";
    buildMovie(work, data / "Loading.DZN", movieDescription(1, "red"));
    buildMovie(work, data / "scene1.dzn", movieDescription(scene1Frames, "red"));
    buildMovie(work, data / "SCENE2.dzn", movieDescription(50, "green", 20));
    buildMovie(work, data / "scene3.dzn", movieDescription(scene3Frames, "blue"));
    return base;
}

// The colour at (x, y) of a 64 x 48 picture, as "r,g,b" rounded to full or nothing.
std::string colourAt(const std::vector<std::uint8_t>& pixels, int x, int y)
{
    if (pixels.size() != 64 * 48 * 3) return "no picture";
    std::string text;
    for (int c = 0; c < 3; ++c) text += std::string(c ? "," : "") + (pixels[(y * 64 + x) * 3 + c] > 128 ? "1" : "0");
    return text;
}

TEST(Authoring, AShowPlaysFromItsFolder)
{
    const fs::path show = makeShow("quaver_author_folder");
    const runt r = run(player() + " --data " + (show / "data").string() + " --frames 0.5,1.6,2.6,3.3 --size 64x48 --out " +
                       (show / "out").string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const struct {
        const char* moment;
        const char* left;
        const char* right;
    } cases[] = {
        {"0.5", "1,0,0", "1,0,0"},   // scene 1
        {"1.6", "0,1,0", "0,1,0"},   // scene 2 before its frame 20
        {"2.6", "0,1,0", "0,0,1"},   // scene 2 after it
        {"3.3", "0,0,1", "0,0,1"},   // scene 3
    };
    for (const auto& c : cases) {
        const auto picture = readPng(show / "out" / (std::string(c.moment) + ".png"));
        EXPECT_EQ(colourAt(picture, 16, 24), c.left) << c.moment;
        EXPECT_EQ(colourAt(picture, 48, 24), c.right) << c.moment;
    }
}

TEST(Authoring, AFolderThatIsNotThereIsRefusedAndWatchNeedsOne)
{
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--data /nonexistent-show", "cannot read the folder '/nonexistent-show'"},
        {"--watch", "--watch goes with --data"},
        {"--json", "--json goes with --benchmark"},
        {"--loop --benchmark", "--loop does not go with --capture or --benchmark"},
        {"--benchmark --frames 1", "--benchmark and --frames do not go together"},
        {"--start -1", "--start takes"},
        {"--size 64x48", "--size goes with --capture, --frames or --benchmark"},
        {"--start 2 --frames 1,3", "--frames times lie at or after --start"},
    };
    for (const auto& c : cases) {
        const runt r = run(player() + " " + c.arguments + " 2>&1");
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
    }
    const runt help = run(player() + " --help");
    for (const char* option : {"--data", "--start", "--loop", "--watch", "--benchmark", "--json"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    for (const char* key : {"Space pauses", "Left and Right seek", "comma and period step", "Home, 1, 2 and 3", "T shows"})
        EXPECT_NE(help.output.find(key), std::string::npos) << key;
}

// Starting at a music time gives the frame a whole run draws then: in scene 1, in scene 2 after the blue half was
// placed by a frame the start skipped (the movie catches up), and in scene 3.
TEST(Authoring, StartingLaterDrawsWhatTheWholeRunDraws)
{
    const fs::path show = makeShow("quaver_author_start");
    const std::string data = (show / "data").string();
    const runt whole = run(player() + " --data " + data + " --frames 0.7,2.5,3.3 --size 64x48 --out " + (show / "whole").string() + " 2>&1");
    ASSERT_EQ(whole.status, 0) << whole.output;
    for (const char* moment : {"0.7", "2.5", "3.3"}) {
        const fs::path out = show / (std::string("from") + moment);
        const runt r = run(player() + " --data " + data + " --start " + moment + " --frames " + moment +
                           " --size 64x48 --out " + out.string() + " 2>&1");
        ASSERT_EQ(r.status, 0) << moment << ": " << r.output;
        const auto started = readPng(out / (std::string(moment) + ".png")), reference = readPng(show / "whole" / (std::string(moment) + ".png"));
        ASSERT_EQ(started.size(), 64u * 48 * 3) << moment;
        ASSERT_EQ(started.size(), reference.size()) << moment;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < started.size(); ++i) differing += std::abs(started[i] - reference[i]) > 8;
        EXPECT_EQ(differing, 0u) << moment;
    }
}

// A recording from a music time begins there: its first picture is the scene playing then, not the loading movie.
TEST(Authoring, ARecordingFromAMusicTimeBeginsThere)
{
    const fs::path show = makeShow("quaver_author_capture");
    const fs::path video = show / "from.mp4", first = show / "first.png";
    const runt r = run(player() + " --data " + (show / "data").string() + " --start 2.5 --capture " + video.string() +
                       " --fps 25 --size 64x48 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const runt frame = run("ffmpeg -v error -y -i " + video.string() + " -frames:v 1 " + first.string() + " 2>&1");
    if (frame.status != 0) GTEST_SKIP() << "no ffmpeg to read the video back: " << frame.output;
    const auto picture = readPng(first);
    EXPECT_EQ(colourAt(picture, 16, 24), "0,1,0");
    EXPECT_EQ(colourAt(picture, 48, 24), "0,0,1");
    // From 2.5 s to the end of scene 3 at about 3.4 s; with the loading and the pause it would be over 2 s.
    const runt length = run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + video.string());
    ASSERT_EQ(length.status, 0);
    EXPECT_NEAR(std::atof(length.output.c_str()), 0.9, 0.3);
}

// Reads lines of a running command's output until one holds `text`; false at the end of the output.
bool waitFor(FILE* pipe, const std::string& text, std::string* seen)
{
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        *seen += line;
        if (std::string(line).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// On the simulated clock of --frames (a moment never reached keeps it playing), stopped from outside: after scene 3
// the music starts again, over and over, in the same memory.
TEST(Authoring, LoopingStartsAgainAfterSceneThree)
{
    const fs::path show = makeShow("quaver_author_loop");
    const fs::path log = show / "run.log";
    const runt r = run("SDL_VIDEODRIVER=offscreen timeout -s KILL 6 " + std::string(QUAVER_PLAYER) + " --data " +
                       (show / "data").string() + " --loop --frames 9999 --size 64x48 --out " + (show / "out").string() +
                       " --log " + log.string() + " 2>&1");
    (void)r;   // stopped from outside, or by the recorder once far past the show's length
    const std::string all = fileText(log);
    std::size_t passes = 0;
    for (auto at = all.find("scene3 end!"); at != std::string::npos; at = all.find("scene3 end!", at + 1)) ++passes;
    EXPECT_GE(passes, 3u) << all.substr(0, 2000);
    EXPECT_NE(all.find("read file: kalindor.ogg", all.find("scene3 end!")), std::string::npos) << "the music started again";
}

// The player with --watch on a show's folder, on the simulated clock of --frames (stopped from outside), its
// standard error read through pipe; playing once the music began.
struct watchingt {
    FILE* pipe;
    pid_t pid;
    bool playing;
};

watchingt startWatching(const fs::path& show, const std::string& moments)
{
    const fs::path log = show / "run.log";
    watchingt w{popen(("echo $$; exec env " + player() + " --data " + (show / "data").string() + " --watch --frames " + moments +
                       " --size 64x48 --out " + (show / "out").string() + " --log " + log.string() + " 2>&1").c_str(), "r"),
                0, false};
    char pidLine[32] = "";
    if (!w.pipe || !std::fgets(pidLine, sizeof pidLine, w.pipe)) return w;
    w.pid = std::atoi(pidLine);
    for (int i = 0; i < 400 && !w.playing; ++i, usleep(50000)) w.playing = fileText(log).find("read file: kalindor.ogg") != std::string::npos;
    return w;
}

void stopWatching(watchingt& w)
{
    if (w.pid > 0) kill(w.pid, SIGKILL);
    if (w.pipe) pclose(w.pipe);
}

// While a long scene 1 plays, a broken scene 1 is refused with its reason and the old one goes on; a good one is
// then taken up.
TEST(Authoring, WatchReloadsAChangedMovieAndRefusesABrokenOne)
{
    const fs::path show = makeShow("quaver_author_watch", 20000, 1);
    const fs::path data = show / "data";
    watchingt w = startWatching(show, "799");
    std::string seen;
    if (w.playing) {
        std::ofstream(data / "scene1.dzn", std::ios::binary | std::ios::trunc) << "not a movie at all";
        EXPECT_TRUE(waitFor(w.pipe, "the old version keeps playing", &seen)) << seen;
        EXPECT_NE(seen.find("kalindor: scene1.dzn: "), std::string::npos) << seen;
        buildMovie(show / "work", data / "scene1.dzn", movieDescription(20000, "green"));
        EXPECT_TRUE(waitFor(w.pipe, "reloaded scene1.dzn", &seen)) << seen;
        EXPECT_EQ(fileText(show / "run.log").find("scene3 end!"), std::string::npos) << "scene 1 still played";
    }
    stopWatching(w);
    ASSERT_TRUE(w.playing) << "the scenes never began";
}

// An uncompressed 8 x 8 TGA picture of one colour.
std::string tgaPicture(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::string file(18, '\0');
    file[2] = 2;                                   // uncompressed true colour
    file[12] = file[14] = 8;                       // 8 x 8 pixels
    file[16] = 24;                                 // blue, green, red
    for (int i = 0; i < 64; ++i) file += {static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red)};
    return file;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A scene of one square textured with `picture`, lit by its full ambient and diffuse colour, so that the camera
// sees nothing but the picture's colour.
void buildScene(const fs::path& work, const fs::path& target, const char* picture)
{
    testshow::buildScene(work, target, std::string(R"({"length": 30,
        "materials": {"paint": {"ambient": [1, 1, 1], "diffuse": [1, 1, 1], "textures": [")") + picture + R"("]}},
        "meshes": {"square": {"material": "paint", "verts": [[-40, 0, -40], [40, 0, -40], [40, 0, 40], [-40, 0, 40]],
                              "faces": [[0, 1, 2], [0, 2, 3]], "uvs": [[0, 1], [1, 1], [1, 0], [0, 0]]}},
        "nodes": [{"name": "square", "mesh": "square"}],
        "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0], "fov": 45}]})");
}

// The moment after the newest picture --frames has saved in `out` (moments 1, 2, 3 ...), once the one after it
// has begun and the picture is therefore whole: drawn after everything the player printed before this call.
std::vector<std::uint8_t> nextPicture(const fs::path& out, int last)
{
    int newest = 0;
    for (int i = 1; i <= last && fs::exists(out / (std::to_string(i) + ".png")); ++i) newest = i;
    const fs::path next = out / (std::to_string(newest + 1) + ".png"), after = out / (std::to_string(newest + 2) + ".png");
    for (int i = 0; i < 400 && !fs::exists(after); ++i) usleep(25000);
    return readPng(next);
}

// Scene 1 shows a scene object over the whole stage. While it plays, a changed texture and a changed scene are
// drawn from then on; a truncated scene, a truncated picture, and a good picture while the scene in use is broken,
// are refused with the reason and the last good version goes on drawing.
TEST(Authoring, WatchReloadsChangedScenesAndPicturesAndRefusesBrokenOnes)
{
    const fs::path show = makeShow("quaver_author_watch_scene", 20000, 1);
    const fs::path work = show / "work", data = show / "data", out = show / "out";
    buildMovie(work, data / "scene1.dzn", R"({"frames": 20000, "objects": {"room": {"scene": "room.k3d", "camera": "front",
        "offset": 0, "speed": 1, "rect": [0, 0, 400, 300]}}, "layers": [{"depth": 1, "object": "room", "keys": [{"frame": 0}]}]})");
    writeFile(data / "paint.tga", tgaPicture(255, 0, 0));
    writeFile(data / "other.tga", tgaPicture(0, 0, 255));
    buildScene(work, data / "room.k3d", "paint.tga");
    buildScene(work, work / "blue.k3d", "other.tga");
    std::ifstream blueScene(work / "blue.k3d", std::ios::binary);
    const std::string blue{std::istreambuf_iterator<char>(blueScene), std::istreambuf_iterator<char>()};

    constexpr int last = 790;   // moments every second of scene 1's 800
    std::string moments = "1";
    for (int i = 2; i <= last; ++i) moments += "," + std::to_string(i);
    watchingt w = startWatching(show, moments);
    const struct {
        const char* file;     // written into the folder
        std::string bytes;
        const char* printed;  // the player's last line about it
        bool refused;
        const char* colour;   // drawn afterwards
    } steps[] = {
        {"paint.tga", tgaPicture(0, 255, 0), "kalindor: reloaded scene3.dzn", false, "0,1,0"},
        {"room.k3d", blue, "kalindor: reloaded scene3.dzn", false, "0,0,1"},
        {"room.k3d", blue.substr(0, blue.size() / 2), "kalindor: room.k3d: ", true, "0,0,1"},
        {"other.tga", tgaPicture(0, 0, 255).substr(0, 100), "kalindor: other.tga: holds 100 bytes", true, "0,0,1"},
        // Good, but the movies cannot read their scenes again while the scene in use is broken.
        {"other.tga", tgaPicture(255, 255, 255), "kalindor: room.k3d: ", true, "0,0,1"},
    };
    std::string seen;
    for (std::size_t i = 0; w.playing && i < std::size(steps); ++i) {
        const auto& step = steps[i];
        writeFile(data / step.file, step.bytes);
        seen.clear();
        ASSERT_TRUE(waitFor(w.pipe, step.printed, &seen)) << i << ": " << seen;
        EXPECT_EQ(seen.find("reloaded") != std::string::npos, !step.refused) << i << ": " << seen;
        if (step.refused) {
            EXPECT_TRUE(seen.ends_with("; the old version keeps playing\n")) << i << ": " << seen;
        }
        const auto picture = nextPicture(out, last);
        EXPECT_EQ(colourAt(picture, 32, 24), step.colour) << i;
        EXPECT_EQ(colourAt(picture, 4, 4), step.colour) << i;
    }
    stopWatching(w);
    ASSERT_TRUE(w.playing) << "the scenes never began";
}

// A picture that --watch refused is not read by a later whole reload: a good scene written after a truncated
// picture waits (the picture is named again), and the frames drawn afterwards are the ones drawn before, with the
// picture that passed, until the picture passes again, which is taken up with the scene.
TEST(Authoring, WatchHoldsAWholeReloadBackWhileAPictureItReadsFails)
{
    const fs::path show = makeShow("quaver_author_watch_refused", 20000, 1);
    const fs::path work = show / "work", data = show / "data", out = show / "out";
    buildMovie(work, data / "scene1.dzn", R"({"frames": 20000, "objects": {"room": {"scene": "room.k3d", "camera": "front",
        "offset": 0, "speed": 1, "rect": [0, 0, 400, 300]}}, "layers": [{"depth": 1, "object": "room", "keys": [{"frame": 0}]}]})");
    writeFile(data / "paint.tga", tgaPicture(255, 0, 0));
    buildScene(work, data / "room.k3d", "paint.tga");
    std::ifstream sceneFile(data / "room.k3d", std::ios::binary);
    const std::string scene{std::istreambuf_iterator<char>(sceneFile), std::istreambuf_iterator<char>()};

    constexpr int last = 790;
    std::string moments = "1";
    for (int i = 2; i <= last; ++i) moments += "," + std::to_string(i);
    watchingt w = startWatching(show, moments);
    if (w.playing) {
        const std::vector<std::uint8_t> before = nextPicture(out, last);
        EXPECT_EQ(colourAt(before, 32, 24), "1,0,0");
        std::string seen;
        writeFile(data / "paint.tga", tgaPicture(0, 255, 0).substr(0, 100));
        ASSERT_TRUE(waitFor(w.pipe, "kalindor: paint.tga: holds 100 bytes", &seen)) << seen;
        seen.clear();
        writeFile(data / "room.k3d", scene);
        char line[1024];
        while (std::fgets(line, sizeof line, w.pipe)) {
            seen += line;
            if (seen.find("kalindor: paint.tga: ") != std::string::npos || seen.find("reloaded scene3.dzn") != std::string::npos) break;
        }
        EXPECT_NE(seen.find("kalindor: paint.tga: holds 100 bytes"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("reloaded"), std::string::npos) << seen;
        const std::vector<std::uint8_t> held = nextPicture(out, last);
        ASSERT_EQ(held.size(), before.size());
        EXPECT_TRUE(held == before) << "the picture that passed is drawn still";
        writeFile(data / "paint.tga", tgaPicture(0, 255, 0));
        seen.clear();
        ASSERT_TRUE(waitFor(w.pipe, "kalindor: reloaded scene3.dzn", &seen)) << seen;
        EXPECT_EQ(colourAt(nextPicture(out, last), 32, 24), "0,1,0");
    }
    stopWatching(w);
    ASSERT_TRUE(w.playing) << "the scenes never began";
}

TEST(Authoring, TheBenchmarkPrintsItsFiguresAsOneJsonObject)
{
    const fs::path show = makeShow("quaver_author_benchmark");
    const runt r = run(player() + " --data " + (show / "data").string() + " --benchmark --json --size 64x48 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json figures = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(figures.is_discarded()) << "standard output is one JSON object: " << r.output;
    EXPECT_EQ(figures["size"], nlohmann::json::array({64, 48}));
    EXPECT_EQ(figures["renderer"], "K3D OpenGL Renderer v0.02.");
    EXPECT_GT(figures["load_seconds"].get<double>(), 0.0);
    EXPECT_GT(figures["startup_ms"].get<double>(), 0.0);
    EXPECT_GT(figures["peak_memory_mib"].get<double>(), 1.0);
    ASSERT_EQ(figures["scenes"].size(), 3u);
    // At 60 simulated frames per second: scene 1 lasts 1 s, scene 2 2 s, scene 3 0.4 s (each plus its last frame).
    const int expectedFrames[] = {61, 121, 25};
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json& scene = figures["scenes"][i];
        EXPECT_EQ(scene["scene"], i + 1);
        EXPECT_NEAR(scene["frames"].get<int>(), expectedFrames[i], 2) << i + 1;
        EXPECT_GT(scene["fps"].get<double>(), 0.0);
        const nlohmann::json& ms = scene["frame_ms"];
        EXPECT_LE(ms["p50"].get<double>(), ms["p95"].get<double>());
        EXPECT_LE(ms["p95"].get<double>(), ms["p99"].get<double>());
    }
    const runt table = run(player() + " --data " + (show / "data").string() + " --benchmark --size 64x48 2>/dev/null");
    ASSERT_EQ(table.status, 0);
    EXPECT_NE(table.output.find("benchmark: 64 x 48, K3D OpenGL Renderer v0.02."), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("scene  frames      fps   p50 ms   p95 ms   p99 ms"), std::string::npos) << table.output;
}

// From a folder as from the archive, a file the show asks for and cannot have is named before the loader's own
// report: a missing movie (which ends the show), an empty music file (which leaves it silent).
TEST(Authoring, AMissingOrEmptyFileIsNamedBeforeTheLoadersReport)
{
    const fs::path show = makeShow("quaver_author_missing"), data = show / "data";
    const std::string root = fs::canonical(data).string();
    const struct {
        const char* file;      // removed, or emptied
        bool empty;
        int status;
        std::string named;     // on standard error
        const char* report;    // the loader's, after it
    } cases[] = {
        {"scene3.dzn", false, 255, "folder: no file scene3.dzn in " + root + "\n", "loadFileToTemp(dznfile)"},
        {"KALINDOR.ogg", true, 0, "folder: KALINDOR.ogg in " + root + " is empty\n", "loadFileToTemp(oggfile)"},
    };
    for (const auto& c : cases) {
        fs::copy(data, show / "saved", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (c.empty) std::ofstream(data / c.file, std::ios::trunc);
        else fs::remove(data / c.file);
        const runt r = run(player() + " --data " + data.string() + " --frames 0.5 --size 64x48 --out " + (show / "out").string() + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.file << ": " << r.output;
        const std::size_t named = r.output.find(c.named), report = r.output.find(c.report);
        ASSERT_NE(named, std::string::npos) << c.file << ": " << r.output;
        EXPECT_LT(named, report) << c.file << ": " << r.output;
        fs::remove_all(data);
        fs::rename(show / "saved", data);
    }
}

}  // namespace
