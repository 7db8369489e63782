// main_transport_test.cpp -- the transport keys in a show played as the player plays it: the real engine and script
// in this process, off-screen, keys pressed while frames are presented, and each frame after a move held against
// the picture that a run started there (--start with --frames, the player as a program) saves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "archive/file.h"
#include "clip/dv.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "core/showclock.h"
#include "movie/flick.h"
#include "platform/sys.h"
#include "player/main.h"
#include "player/main_local.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "support/png_read.h"
#include "support/xserver.h"
#include "test_show.h"

namespace {

namespace fs = std::filesystem;
using testshow::buildMovie;
using testshow::buildScene;
using testshow::run;
using testshow::runt;

constexpr int width = 64, height = 48;

// A scene movie of `frames` frames: the stage in one colour, a square sliding across it, and, placed from the frames
// given, the clip and the turning scene.
std::string movingMovie(int frames, const char* back, const char* slider, int clipFrom, int sceneFrom)
{
    return R"({"frames": )" + std::to_string(frames) + R"(,
        "bitmaps": {"back": {"file": ")" + back + R"(.png"}, "slider": {"file": ")" + slider + R"(.png"}},
        "shapes": {"back": {"bitmap": "back", "rect": [0, 0, 400, 300]}, "slider": {"bitmap": "slider", "rect": [0, 0, 40, 40]}},
        "objects": {"tv": {"video": "clip.dv", "speed": 1, "rect": [0, 0, 120, 90]},
                    "room": {"scene": "room.k3d", "camera": "front", "offset": 0, "speed": 1, "rect": [0, 0, 160, 120]}},
        "layers": [{"depth": 1, "shape": "back", "keys": [{"frame": 0}]},
                   {"depth": 2, "shape": "slider", "keys": [{"frame": 0, "x": 0, "y": 20}, {"frame": )" +
           std::to_string(frames - 1) + R"(, "x": 360}]},
                   {"depth": 3, "object": "tv", "keys": [{"frame": )" + std::to_string(clipFrom) + R"(, "x": 20, "y": 150}]},
                   {"depth": 4, "object": "room", "keys": [{"frame": )" + std::to_string(sceneFrom) + R"(, "x": 220, "y": 150}]}]})";
}

// The show the keys move through: scene 1 of 40 frames (1.6 s) with a clip from its frame 4 and a 3D scene from
// its frame 8, scene 2 of 50 frames (2 s) with both from its first frame, scene 3 of 10 frames. The clip is
// ffmpeg's test pattern with a frame that needs no reference every twelfth; the scene turns a square once a second.
fs::path makeMovingShow(const char* name)
{
    const fs::path base = testshow::newShow(name), work = base / "work", data = base / "data";
    const runt clip = run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x64:rate=30 -frames:v 90 "
                          "-c:v mpeg4 -q:v 4 -g 12 -bf 0 -f m4v " + (work / "clip.m4v").string() + " 2>&1 && " + QUAVER_PROGRAM +
                          " dv encode --copy " + (work / "clip.m4v").string() + " -o " + (work / "clip.dv").string() + " 2>&1");
    EXPECT_EQ(clip.status, 0) << clip.output;
    fs::copy_file(work / "clip.dv", data / "clip.dv");
    buildScene(work, data / "room.k3d", R"({"length": 30,
        "materials": {"paint": {"ambient": [1, 1, 0], "diffuse": [1, 1, 0]}},
        "meshes": {"square": {"material": "paint", "verts": [[-3, 0, -3], [3, 0, -3], [3, 0, 3], [-3, 0, 3]],
                              "faces": [[0, 1, 2], [0, 2, 3]]}},
        "nodes": [{"name": "square", "mesh": "square", "tracks": {"rotation": {"keys": [
            {"frame": 0, "axis": [0, 1, 0], "angle": 0}, {"frame": 15, "axis": [0, 1, 0], "angle": 180},
            {"frame": 30, "axis": [0, 1, 0], "angle": 360}]}}}],
        "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0], "fov": 45}]})");
    buildMovie(work, data / "loading.dzn", R"({"bitmaps": {"back": {"file": "red.png"}},
        "shapes": {"back": {"bitmap": "back", "rect": [0, 0, 400, 300]}},
        "layers": [{"depth": 1, "shape": "back", "keys": [{"frame": 0}]}]})");
    buildMovie(work, data / "scene1.dzn", movingMovie(40, "red", "white", 4, 8));
    buildMovie(work, data / "scene2.dzn", movingMovie(50, "green", "blue", 0, 0));
    buildMovie(work, data / "scene3.dzn", movingMovie(10, "blue", "red", 0, 0));
    return base;
}

// A frame as it was presented, and where the show was.
struct framet {
    std::vector<std::uint8_t> rgb;   // red, green, blue; top row first
    std::int32_t scene;
    float sceneTime;                 // seconds into the scene's movie
    double music;                    // the music clock
    double showTime;                 // the music time of the place: what --start takes to begin there
    bool paused;
};

std::function<void(const framet&)> seeFrame;   // the viewer, shown every frame of the scenes as it is presented
std::function<void()> seeLoading = [] {};      // and told of every frame while the show loads

void presented()
{
    if (main_sceneNumber() == 0) return seeLoading();
    std::vector<std::uint8_t> bgra(width * height * 4);
    interfaces.renderer->GetBuffer(0, 0, width, height, bgra.data());
    framet f{{}, script::state.scene, showclock::now(), interfaces.ssab->getStreamTime(script::state.soundStream), 0.0,
             script::state.paused};
    f.showTime = script::sceneStart(f.scene) + static_cast<double>(f.sceneTime);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bgra.data() + (y * width + x) * 4;
            f.rgb.insert(f.rgb.end(), {p[2], p[1], p[0]});
        }
    seeFrame(f);
}

// Plays the show in this process as `kalindor-player --data DIR --window --silent [--watch] [--loop] --log LOG` does, at
// 64 x 48 off-screen; seeFrame sees every frame of the scenes.
int playShow(const fs::path& show, bool watch, bool loop = false)
{
    script::state = {};
    runOptionst options{};
    options.skipMenu = true;
    options.width = width;
    options.height = height;
    const std::string data = (show / "data").string();
    options.dataFolder = data.c_str();
    options.watch = watch;
    options.loop = loop;
    options.transport = true;
    EXPECT_TRUE(file_useFolder(options.dataFolder));
    EXPECT_TRUE(log_setFile((show / "run.log").c_str()));
    ssab_setSilentOutput(true);
    main_setOptions(options);
    sys_setPresentHook(presented);
    const int status = WinMain(nullptr, nullptr, nullptr, 0);
    sys_setPresentHook(nullptr);
    log_setFile(nullptr);
    return status;
}

// The picture a run started at that music time saves there: the player as a program, --start with --frames.
std::vector<std::uint8_t> startedThere(const fs::path& show, double seconds)
{
    char moment[32];
    std::snprintf(moment, sizeof moment, "%.17g", seconds);
    const fs::path out = show / "started";
    const runt r = run(std::string("SDL_VIDEODRIVER=offscreen ") + QUAVER_PLAYER + " --data " + (show / "data").string() +
                       " --start " + moment + " --frames " + moment + " --size 64x48 --out " + out.string() + " 2>&1");
    EXPECT_EQ(r.status, 0) << moment << ": " << r.output;
    return testing_support::readPng(out / (std::string(moment) + ".png"));
}

void press(std::initializer_list<sysKeyPresst> keys)
{
    for (const sysKeyPresst& k : keys) {
        sys_injectKey(k.key, true, k.shift);
        sys_injectKey(k.key, false, k.shift);
    }
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pressed as a person would, one step after the other, each step's keys after the frame the step before brought.
// Paused while playing, between two movie frames, the clock and the picture hold; seeks forward and back (across
// the change to scene 2 and back), frame steps, a scene's key and playing on from there each bring the frame a run
// started there draws, clip and 3D scene included; a step forward and back returns the same picture; a seek while
// playing too; and a seek past the end ends the show. The overlay comes and goes with T, over the top edge only.
TEST(Transport, EveryMoveDrawsWhatARunStartedThereDraws)
{
    const fs::path show = makeMovingShow("quaver_transport_moves");
    using k = sysKey;
    struct stept {
        std::vector<sysKeyPresst> keys;
        bool untilPlayedAWhile;   // first wait until the scene has played 0.3 s
    };
    const std::vector<stept> steps = {
        {{{k::space, false}}, true},                      // 0: paused where it played
        {{}, false}, {{}, false}, {{}, false},            // 1-3: held
        {{{k::home, false}}, false},                      // 4: the start, paused
        {{{k::right, false}}, false},                     // 5: 1.00 s
        {{{k::right, false}}, false},                     // 6: 2.00 s, scene 2
        {{{k::period, false}}, false},                    // 7: 2.04 s
        {{{k::comma, false}}, false},                     // 8: 2.00 s again
        {{{k::left, false}}, false},                      // 9: 1.00 s, scene 1 again
        {{{k::digit2, false}}, false},                    // 10: the start of scene 2
        {{{k::t, false}}, false},                         // 11: the overlay
        {{{k::t, false}}, false},                         // 12: and off again
        {{{k::space, false}}, false},                     // 13: playing from there
        {{{k::right, false}}, true},                      // 14: a second further while playing
        {{{k::right, true}}, false},                      // past the end
    };
    std::vector<framet> after;
    std::size_t next = 0;
    seeFrame = [&](const framet& f) {
        if (next > 0 && after.size() < next) after.push_back(f);
        if (next == steps.size()) return;
        if (steps[next].untilPlayedAWhile && f.sceneTime < 0.3f) return;
        if (next >= 1 && next <= 4) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        for (const sysKeyPresst& key : steps[next].keys) press({key});
        ++next;
    };
    EXPECT_EQ(playShow(show, false), 0);
    ASSERT_EQ(after.size(), steps.size() - 1) << "the seek past the end ended the show";

    EXPECT_GT(after[0].sceneTime, 0.3f);
    EXPECT_TRUE(after[0].paused);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(after[i].rgb, after[0].rgb) << i << ": the picture holds";
        EXPECT_EQ(after[i].sceneTime, after[0].sceneTime) << i;
        EXPECT_EQ(after[i].music, after[0].music) << i << ": the clock holds";
        EXPECT_TRUE(after[i].paused) << i;
    }
    const struct {
        int step;
        std::int32_t scene;
        double showTime;
    } places[] = {{4, 1, 0.0}, {5, 1, 1.0}, {6, 2, 2.0}, {7, 2, 2.04}, {8, 2, 2.0}, {9, 1, 1.0}, {10, 2, 1.6}, {13, 2, 1.6}};
    for (const auto& p : places) {
        const framet& f = after[static_cast<std::size_t>(p.step)];
        EXPECT_EQ(f.scene, p.scene) << p.step;
        EXPECT_NEAR(f.showTime, p.showTime, 1e-6) << p.step;
        EXPECT_NEAR(f.music, p.showTime, 1e-6) << p.step << ": the music is there";
    }
    for (int i : {0, 4, 5, 6, 7, 10, 14}) {
        const std::vector<std::uint8_t> started = startedThere(show, after[i].showTime);
        ASSERT_EQ(started.size(), after[i].rgb.size()) << i;
        EXPECT_TRUE(after[i].rgb == started) << i << ": at " << after[i].showTime << " s";
    }
    EXPECT_NE(after[7].rgb, after[6].rgb) << "a step shows the movie moving";
    EXPECT_EQ(after[8].rgb, after[6].rgb) << "a step forward and back returns the same picture";
    EXPECT_EQ(after[9].rgb, after[5].rgb);
    EXPECT_EQ(after[13].rgb, after[10].rgb) << "playing on begins with the paused picture";
    EXPECT_FALSE(after[13].paused);
    EXPECT_FALSE(after[14].paused);
    EXPECT_GT(after[14].showTime, 1.6 + 1.3) << "a second past where it played";

    const std::size_t topRows = 3 * width * 3;   // the overlay's box: 16 of the reference frame's 480 rows, and a little
    EXPECT_NE(std::vector<std::uint8_t>(after[11].rgb.begin(), after[11].rgb.begin() + topRows),
              std::vector<std::uint8_t>(after[10].rgb.begin(), after[10].rgb.begin() + topRows)) << "the overlay shows";
    EXPECT_EQ(std::vector<std::uint8_t>(after[11].rgb.begin() + topRows, after[11].rgb.end()),
              std::vector<std::uint8_t>(after[10].rgb.begin() + topRows, after[10].rgb.end())) << "over the top edge only";
    EXPECT_EQ(after[12].rgb, after[10].rgb) << "and goes";

    const std::string log = fileText(show / "run.log");
    for (const char* line : {"seek 0.00 s: scene 1, frame 0\n", "seek 1.00 s: scene 1, frame 25\n", "seek 2.00 s: scene 2, frame 10\n",
                             "step 2.04 s: scene 2, frame 11\n", "step 2.00 s: scene 2, frame 10\n", "seek 1.60 s: scene 2, frame 0\n",
                             "play 1.60 s: scene 2, frame 0\n", "\npause ", "past the end of the show\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    EXPECT_EQ(log.find("scene3 end!"), std::string::npos) << "the show did not play to its end";
}

// The clip scene 1 places, and how far it has been decoded.
std::int32_t scene1ClipFrames()
{
    const designt* movie = script::state.scene1Movie;
    for (std::int32_t i = 0; i < movie->numObjects; ++i)
        if (movie->objects[i]->kind == kindVideoSurface) return static_cast<const clipt*>(movie->objects[i]->bitmap)->nextFrame;
    return -1;
}

// With --loop, the second round begins as the first did: the clip and the 3D scene that scene 1 places later are
// not on its first frame yet, and the clip starts again from its first frame rather than stay on the last one it
// showed until the clock asks for a later one. A seek past the end goes round: ten seconds from the start of the
// four-second show is two seconds into the next round.
TEST(Transport, ALoopRoundBeginsAsTheFirstDid)
{
    const fs::path show = makeMovingShow("quaver_transport_loop");
    std::vector<framet> firsts;   // the first frame of each round
    std::vector<std::int32_t> clipFrames;   // decoded then
    std::vector<framet> wrapped;            // paused at the start, then ten seconds on
    std::int32_t last = 0;
    seeFrame = [&](const framet& f) {
        if (f.scene == 1 && last != 1 && firsts.size() < 2) {
            firsts.push_back(f);
            clipFrames.push_back(scene1ClipFrames());
            if (firsts.size() == 2) press({{sysKey::home, false}, {sysKey::space, false}, {sysKey::right, true}});
        } else if (firsts.size() == 2 && wrapped.empty()) {
            wrapped.push_back(f);
            sys_injectKey(sysKey::escape, true);
        }
        last = f.scene;
    };
    EXPECT_EQ(playShow(show, false, true), 0);
    sys_injectKey(sysKey::escape, false);
    ASSERT_EQ(firsts.size(), 2u);
    EXPECT_EQ(firsts[1].sceneTime, 0.0f);
    EXPECT_TRUE(firsts[1].rgb == firsts[0].rgb);
    EXPECT_EQ(clipFrames, (std::vector<std::int32_t>{0, 0}));
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].scene, 2);
    EXPECT_NEAR(wrapped[0].showTime, 2.0, 1e-6);
    EXPECT_TRUE(wrapped[0].paused);
}

// A changed movie shows at once while the show is paused, still paused at the same time: the reloaded movie drawn
// there as a run started there draws it.
TEST(Transport, WatchShowsAChangedMovieWhilePaused)
{
    const fs::path show = makeMovingShow("quaver_transport_watch");
    bool changed = false;
    std::vector<framet> seen;   // paused at 1 s: before the change, and once it shows
    seeFrame = [&](const framet& f) {
        if (seen.empty() && !f.paused) return press({{sysKey::home, false}, {sysKey::right, false}, {sysKey::space, false}});
        if (!changed) {
            seen.push_back(f);
            buildMovie(show / "work", show / "data" / "scene1.dzn", movingMovie(40, "blue", "white", 4, 8));
            changed = true;
            return;
        }
        if (f.rgb == seen[0].rgb) return std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen.push_back(f);
        sys_injectKey(sysKey::escape, true);
    };
    EXPECT_EQ(playShow(show, true), 0);
    sys_injectKey(sysKey::escape, false);
    ASSERT_EQ(seen.size(), 2u) << "the change showed";
    EXPECT_TRUE(seen[1].paused);
    EXPECT_EQ(seen[1].scene, 1);
    EXPECT_EQ(seen[1].sceneTime, 1.0f);
    EXPECT_EQ(seen[1].music, 1.0) << "the clock held";
    EXPECT_TRUE(seen[1].rgb == startedThere(show, 1.0));
}

// A scene movie of `frames` frames: the stage in one colour and a square sliding across it.
std::string slidingMovie(int frames, const char* back, const char* slider)
{
    return R"({"frames": )" + std::to_string(frames) + R"(,
        "bitmaps": {"back": {"file": ")" + back + R"(.png"}, "slider": {"file": ")" + slider + R"(.png"}},
        "shapes": {"back": {"bitmap": "back", "rect": [0, 0, 400, 300]}, "slider": {"bitmap": "slider", "rect": [0, 0, 40, 40]}},
        "layers": [{"depth": 1, "shape": "back", "keys": [{"frame": 0}]},
                   {"depth": 2, "shape": "slider", "keys": [{"frame": 0, "x": 0, "y": 20}, {"frame": )" +
           std::to_string(frames - 1) + R"(, "x": 360}]}]})";
}

// A show of one minute: three scenes of 20 s each.
fs::path makeMinuteShow(const char* name)
{
    const fs::path base = testshow::newShow(name), work = base / "work", data = base / "data";
    buildMovie(work, data / "loading.dzn", slidingMovie(2, "red", "red"));
    buildMovie(work, data / "scene1.dzn", slidingMovie(500, "red", "white"));
    buildMovie(work, data / "scene2.dzn", slidingMovie(500, "green", "blue"));
    buildMovie(work, data / "scene3.dzn", slidingMovie(500, "blue", "red"));
    return base;
}

// The log's lines that say what a key did, in order.
std::vector<std::string> movesLogged(const fs::path& log)
{
    std::vector<std::string> moves;
    std::istringstream lines(fileText(log));
    for (std::string line; std::getline(lines, line);)
        for (const char* what : {"seek ", "step ", "pause ", "play "})
            if (line.rfind(what, 0) == 0) moves.push_back(line);
    return moves;
}

// Every press a person makes is acted on, in order, however fast they come, and each that moved or paused the show
// has its own line in the log, also when several are taken in one frame: 50 seeks in one burst while paused, Space
// then 2 pressed while the show loads, and four long seeks round a --loop.
TEST(Transport, EveryPressCountsAndLogsItsOwnLine)
{
    const fs::path show = makeMinuteShow("quaver_transport_presses");
    using k = sysKey;
    std::vector<std::string> fiftySeeks;
    for (int s = 1; s <= 50; ++s)
        fiftySeeks.push_back("seek " + std::to_string(s) + ".00 s: scene " + std::to_string(1 + s / 20) + ", frame " +
                             std::to_string(s % 20 * 25));
    const struct {
        const char* name;
        bool loop;
        std::vector<sysKeyPresst> whileLoading;   // pressed once, at the first frame the loading movie draws
        std::vector<sysKeyPresst> paused;         // pressed at the first frame of the scenes, each burst in one frame
        std::vector<sysKeyPresst> burst;          // pressed at the next frame
        std::vector<std::string> logged;          // the moves the log tells, in order
        double at;                                // the music time the show stays at, paused
    } cases[] = {
        {"fifty seeks", false, {}, {{k::home, false}, {k::space, false}}, std::vector<sysKeyPresst>(50, {k::right, false}),
         [&] {
             std::vector<std::string> lines = {"seek 0.00 s: scene 1, frame 0", "pause 0.00 s: scene 1, frame 0"};
             lines.insert(lines.end(), fiftySeeks.begin(), fiftySeeks.end());
             return lines;
         }(),
         50.0},
        {"space then 2 while loading", false, {{k::space, false}, {k::digit2, false}}, {}, {},
         {"pause 0.00 s: scene 1, frame 0", "seek 20.00 s: scene 2, frame 0"}, 20.0},
        {"long seeks round a loop", true, {}, {{k::home, false}, {k::space, false}, {k::digit3, false}},
         std::vector<sysKeyPresst>(4, {k::right, true}),
         {"seek 0.00 s: scene 1, frame 0", "pause 0.00 s: scene 1, frame 0", "seek 40.00 s: scene 3, frame 0", "seek 50.00 s: scene 3, frame 250",
          "seek 0.00 s: scene 1, frame 0", "seek 10.00 s: scene 1, frame 250", "seek 20.00 s: scene 2, frame 0"},
         20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool loadingPressed = false;
        int step = 0;   // 0: the scenes' first frame; 1: the burst's; 2: it has been taken; 3: the frame after it
        framet last{};
        seeLoading = [&] {
            if (loadingPressed) return;
            for (const sysKeyPresst& key : c.whileLoading) press({key});
            loadingPressed = true;
        };
        seeFrame = [&](const framet& f) {
            if (step == 0) for (const sysKeyPresst& key : c.paused) press({key});
            if (step == 1) for (const sysKeyPresst& key : c.burst) press({key});
            if (step == 3) {
                last = f;
                sys_injectKey(sysKey::escape, true);
            }
            ++step;
        };
        EXPECT_EQ(playShow(show, false, c.loop), 0);
        sys_injectKey(sysKey::escape, false);
        seeLoading = [] {};
        EXPECT_TRUE(loadingPressed);
        EXPECT_EQ(movesLogged(show / "run.log"), c.logged);
        EXPECT_TRUE(last.paused);
        EXPECT_NEAR(last.showTime, c.at, 1e-6);
        EXPECT_NEAR(last.music, c.at, 1e-6) << "the music is there";
    }
}

// What a corner of a 640 x 480 picture (red, green, blue bytes, top row first) holds where the overlay goes: its
// white letters, and the dark box they are written on.
struct cornert {
    int white, dark;
};
cornert overlayCorner(const std::vector<std::uint8_t>& rgb)
{
    cornert c{0, 0};
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 200; ++x) {
            const std::uint8_t* p = rgb.data() + (y * 640 + x) * 3;
            c.white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            c.dark += p[0] < 100 && p[1] < 100 && p[2] < 100;
        }
    return c;
}

// The player's window under a real X server, its keys pressed as a person presses them: T shows the overlay in the
// picture's corner and where the show is in the title, Space pauses, Right seeks, T again takes the overlay away,
// Escape ends the show. A recording of the same show (--frames) has no overlay.
TEST(Transport, KeysPressedInTheWindowAsAPersonPressesThem)
{
    using testing_support::onPath;
    if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("import")) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    testing_support::xservert x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const fs::path show = makeMovingShow("quaver_transport_window"), log = show / "run.log";
    const pid_t pid = testing_support::start({QUAVER_PLAYER, "--data", (show / "data").string(), "--window", "--silent", "--log",
                                              log.string()},
                                             {"DISPLAY=" + x.display, std::string("LSAN_OPTIONS=suppressions=") + QUAVER_SOURCE_DIR +
                                                                          "/tests/support/lsan_suppressions.txt"},
                                             show / "output.txt");
    ASSERT_GT(pid, 0);
    struct reapt {   // a failed check leaves no player behind
        pid_t pid;
        ~reapt()
        {
            if (pid > 0) testing_support::finish(pid, 0);
        }
    } reap{pid};
    const std::string window = testing_support::shownWindow(x.display, "KALINDOR", 300).window;
    ASSERT_FALSE(window.empty()) << fileText(show / "output.txt");
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    };
    ASSERT_TRUE(until([&] { return fileText(log).find("read file: kalindor.ogg") != std::string::npos; })) << "the scenes began";
    auto xdotool = [&](const std::string& arguments) { return testing_support::xdotool(x.display, arguments); };
    auto personPresses = [&](const std::string& key) { xdotool("keydown " + key + " sleep 0.1 keyup " + key); };
    auto title = [&] { return xdotool("getwindowname " + window); };
    auto screenshot = [&] {
        const fs::path shot = show / "shot.png";
        fs::remove(shot);
        testing_support::output("import -display " + x.display + " -window " + window + " " + shot.string() + " 2>&1");
        return testing_support::readPng(shot);
    };
    xdotool("windowfocus --sync " + window);

    personPresses("t");
    personPresses("space");
    ASSERT_TRUE(until([&] { return title().find("paused") != std::string::npos; })) << title();
    const std::string paused = title();
    EXPECT_EQ(paused.rfind("KALINDOR  00:0", 0), 0u) << paused;
    for (const char* part : {"  scene ", "  frame ", " fps  paused\n"}) EXPECT_NE(paused.find(part), std::string::npos) << paused;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::uint8_t> picture = screenshot();
    ASSERT_EQ(picture.size(), 640u * 480 * 3);
    const cornert shown = overlayCorner(picture);
    EXPECT_GT(shown.white, 100) << "the overlay's letters";
    EXPECT_GT(shown.dark, 1000) << "on their box";

    personPresses("Right");
    ASSERT_TRUE(until([&] { return title() != paused; })) << "the title follows a seek";
    EXPECT_NE(fileText(log).find("\nseek "), std::string::npos) << "the log says what was done";
    personPresses("t");
    ASSERT_TRUE(until([&] { return title() == "KALINDOR\n"; })) << title();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    picture = screenshot();
    ASSERT_EQ(picture.size(), 640u * 480 * 3);
    EXPECT_EQ(overlayCorner(picture).white + overlayCorner(picture).dark, 0) << "the overlay has gone";

    personPresses("Escape");
    EXPECT_EQ(testing_support::finish(pid, 20), 0) << fileText(show / "output.txt");
    reap.pid = -1;

    const fs::path out = show / "recorded";
    const runt recorded = run(std::string("SDL_VIDEODRIVER=offscreen ") + QUAVER_PLAYER + " --data " + (show / "data").string() +
                              " --frames 0.5,2.5 --size 640x480 --out " + out.string() + " 2>&1");
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    for (const char* moment : {"0.5", "2.5"}) {
        const cornert corner = overlayCorner(testing_support::readPng(out / (std::string(moment) + ".png")));
        EXPECT_EQ(corner.white + corner.dark, 0) << moment << ": no overlay in a recording";
    }
}

}  // namespace
