// main_window_test.cpp -- the player's window under a real X server, its keys tapped as a person taps them: Escape
// ends the show whatever the keys did before, and the title tells the music time the log tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player_window.h"
#include "test_show.h"

namespace {

namespace fs = std::filesystem;
using playerwindow::fileText;

// A scene movie of `frames` frames: the whole stage in one colour under four faint white veils, which keep a
// software renderer busy for a while each frame, so that a tap comes whole between two of them.
std::string colourMovie(int frames, const char* colour)
{
    std::string layers = R"({"depth": 1, "shape": "back", "keys": [{"frame": 0}]})";
    for (int depth = 2; depth <= 5; ++depth)
        layers += R"(, {"depth": )" + std::to_string(depth) + R"(, "shape": "veil", "keys": [{"frame": 0, "alpha": 0.02}]})";
    return R"({"frames": )" + std::to_string(frames) + R"(, "bitmaps": {"back": {"file": ")" + colour +
           R"(.png"}, "veil": {"file": "white.png"}}, "shapes": {"back": {"bitmap": "back", "rect": [0, 0, 400, 300]},
           "veil": {"bitmap": "veil", "rect": [0, 0, 400, 300]}}, "layers": [)" + layers + "]}";
}

// Scenes 1 and 2 of 30 s each, far longer than a player that lets Escape go by takes to be stopped, and a short
// scene 3, so that a --loop round comes soon after a seek to it.
fs::path makeShow(const char* name)
{
    const fs::path base = testshow::newShow(name), work = base / "work", data = base / "data";
    testshow::buildMovie(work, data / "loading.dzn", colourMovie(1, "red"));
    testshow::buildMovie(work, data / "scene1.dzn", colourMovie(750, "red"));
    testshow::buildMovie(work, data / "scene2.dzn", colourMovie(750, "green"));
    testshow::buildMovie(work, data / "scene3.dzn", colourMovie(25, "blue"));
    return base;
}

// Escape tapped (pressed and released between two frames) ends the show with status 0, in a normal shut-down:
// while paused, while playing after a seek back over a scene's start, and in the round after a --loop round.
TEST(Window, EscapeTappedEndsTheShowWhateverTheKeysDidBefore)
{
    if (!playerwindow::haveTools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const struct {
        const char* name;
        bool loop;
        std::vector<std::pair<const char*, const char*>> steps;   // a key tapped (or none), then what the log says
    } cases[] = {
        {"paused", false, {{"space", "\npause "}}},
        {"playing after a seek back over a scene's start", false,
         {{"2", "seek 30.00 s: scene 2, frame 0\n"}, {"Left", "seek 29."}}},
        {"after a loop round", true,
         {{"3", "seek 60.00 s: scene 3, frame 0\n"}, {nullptr, "scene3 end!"}, {nullptr, "read file: kalindor.ogg"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path show = makeShow("quaver_window_escape");
        playerwindow::playert player;
        std::vector<std::string> options;
        if (c.loop) options.push_back("--loop");
        playerwindow::start(player, show / "data", show, options);
        if (HasFatalFailure()) return;
        std::size_t at = 0;
        for (const auto& [key, said] : c.steps) {
            if (key) player.tap(key);
            at = player.logged(said, at);
            ASSERT_NE(at, std::string::npos) << said << " in\n" << fileText(player.log);
        }
        player.tap("Escape");
        EXPECT_EQ(player.finish(20), 0) << fileText(player.output) << fileText(player.log);
    }
}

// Paused four movie frames after a second, the title shows 00:01.16 as the log does, the time --start takes back
// to that very frame.
TEST(Window, TheTitleTellsTheTimeTheLogTells)
{
    if (!playerwindow::haveTools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const fs::path show = makeShow("quaver_window_title");
    playerwindow::playert player;
    playerwindow::start(player, show / "data", show, {});
    if (HasFatalFailure()) return;
    player.tap("t 1 space Right period period period period");
    ASSERT_NE(player.logged("step 1.16 s: scene 1, frame 29\n"), std::string::npos) << fileText(player.log);
    std::string title;
    playerwindow::until([&] { return (title = player.xdotool("getwindowname " + player.window)).find("frame 29 ") != std::string::npos; });
    EXPECT_EQ(title.rfind("KALINDOR  00:01.16  scene 1  frame 29 ", 0), 0u) << title;
    player.tap("Escape");
    EXPECT_EQ(player.finish(20), 0) << fileText(player.output);
}

}  // namespace
