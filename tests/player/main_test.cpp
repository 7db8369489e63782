// main_test.cpp -- the demo script's loading step and scene loops, driven with recording module tables.
#include "player/main.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/showclock.h"
#include "player/main_local.h"
#include "player/system.h"
#include "movie/flick.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "video/video.h"

namespace {

struct showCallt {
    std::string movie;
    float frame;
};

std::vector<std::string> calls;
std::vector<showCallt> shows;
std::function<void(const std::string& movie)> onPrepare = [](const std::string&) {};
// The call number is 1 for the first show and runs on across movies, because it is the length of
// the shared list after the new entry is added.
std::function<std::int32_t(const std::string& movie, int call)> onShow = [](const std::string&, int) { return 0; };
double clock;   // the music clock the scenes read

const char* const movieNames[] = {"loading.dzn", "scene1.dzn", "scene2.dzn", "scene3.dzn"};

designt* handleOf(const char* name)
{
    // A handle is the name's index plus one, so null is left to mean an unknown name: "scene2.dzn"
    // becomes 3.
    for (std::size_t i = 0; i < 4; ++i)
        if (std::string(name) == movieNames[i]) return reinterpret_cast<designt*>(i + 1);
    return nullptr;
}

// Takes only handles made by handleOf; null would index before the start of the array.
std::string nameOf(designt* movie) { return movieNames[reinterpret_cast<std::uintptr_t>(movie) - 1]; }

flickt flick = {
    .showDZN = [](designt* movie, float frame) {
        shows.push_back({nameOf(movie), frame});
        calls.push_back("show " + nameOf(movie));
        return onShow(nameOf(movie), static_cast<int>(shows.size()));
    },
    .prepareDZN = [](designt* movie) {
        // Logged before the hook runs, so loading frames drawn from the hook appear after their
        // "prepare" entry.
        calls.push_back("prepare " + nameOf(movie));
        onPrepare(nameOf(movie));
    },
    .loadDZN = [](const char* name) {
        calls.push_back(std::string("load ") + name);
        return handleOf(name);
    },
};

ssabt ssab = {
    .initSystem = [] {},
    .freeSystem = [] { return 0; },
    .startStream = [](vorbis_streamt*) { return static_cast<ssab_streamt*>(nullptr); },
    .stopStream = [](ssab_streamt*) {},
    .getStreamTime = [](ssab_streamt*) { return clock += 0.04; },   // one movie frame per read
    .setStreamTime = [](ssab_streamt*, std::uint32_t) {},
};

videot video;

class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        systemParamst params{};
        params.staticHeapSize = 8 << 20;
        params.tempHeapSize = 1 << 20;
        script::state.registry = initSystem(&params);
        ASSERT_EQ(interfaces.video->setMode(640, 480, 32, 0, rendererOpenGL), 0);
        // Works on a copy so that only showFrame is replaced; the mode, window and done() entries
        // stay the real ones.
        video = *interfaces.video;
        video.showFrame = [] {
            calls.push_back("showFrame");
            // Goes through video_getInterface() because interfaces.video points at this copy, and
            // calling through that would recurse without end.
            video_getInterface()->showFrame();
        };
        interfaces.video = &video;
        interfaces.flick = &flick;
        interfaces.ssab = &ssab;
        clock = 10.0;
        // The flag outlasts a scene and makes later ones end at once, so each test starts with it
        // cleared.
        script::state.stopped = false;
    }

    int count(const std::string& call) { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

TEST_F(Script, LoadingDrawsOneFrameForEachTextureOnceUnlocked)
{
    // The hook asks for a step on every prepare and one more for scene 1. The step during
    // loading.dzn and the one after main_freeLoading draw nothing, which leaves two frames for
    // scene 1 and one for scene 2.
    onPrepare = [](const std::string& movie) {
        main_loadingStep();   // a texture was created
        if (movie == "scene1.dzn") main_loadingStep();
    };
    main_initLoading();
    main_initScene1();
    main_initScene2();
    main_freeLoading();
    main_loadingStep();

    EXPECT_EQ(calls, (std::vector<std::string>{"load loading.dzn", "prepare loading.dzn", "load scene1.dzn", "prepare scene1.dzn",
                                               "show loading.dzn", "showFrame", "show loading.dzn", "showFrame", "load scene2.dzn",
                                               "prepare scene2.dzn", "show loading.dzn", "showFrame"}));
    EXPECT_EQ(shows.front().frame, 0.0f) << "the loading clock starts when the loading movie is ready";
    EXPECT_GE(showclock::now(), 0.0f);
}

TEST_F(Script, ALoadingStepInsideTheLoadingStepReturnsAtOnce)
{
    // Drawing the loading movie asks for another step from inside the first; unless that inner
    // call returns at once, the two would call each other endlessly.
    onShow = [](const std::string& movie, int) {
        if (movie == "loading.dzn") main_loadingStep();   // a video object creating its texture while drawn
        return 0;
    };
    onPrepare = [](const std::string&) { main_loadingStep(); };
    main_initLoading();
    main_initScene1();
    EXPECT_EQ(count("show loading.dzn"), 1);
}

TEST_F(Script, EscapeDuringLoadingEndsTheProcessWithStatus0)
{
    onPrepare = [](const std::string&) { main_loadingStep(); };
    main_initLoading();
    sys_injectKey(sysKey::escape, true);
    // The exit happens in the death test's child process, so the test program itself carries on.
    EXPECT_EXIT(main_initScene1(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Script, EscapeWhileLoadingIsLockedIsNotActedOn)
{
    // Escape is already down at both steps; acting on it would end the process before the
    // expectations are reached.
    onPrepare = [](const std::string&) { main_loadingStep(); };
    sys_injectKey(sysKey::escape, true);
    main_initLoading();   // locked while the loading movie itself prepares
    main_freeLoading();
    main_initScene1();    // locked again after loading
    EXPECT_EQ(count("show loading.dzn"), 0);
    EXPECT_EQ(count("prepare scene1.dzn"), 1);
}

TEST_F(Script, ScenesRunOnTheMusicClockUntilTheirMovieEnds)
{
    // The fourth show reports the end, so four shows leave three presented frames: the result is
    // checked before showFrame.
    onShow = [](const std::string&, int call) { return call == 4 ? 1 : 0; };
    script::state.scene1Movie = handleOf("scene1.dzn");
    main_scene1();
    ASSERT_EQ(shows.size(), 4u);
    // The clock starts at 10 s, which would be frame 250, yet frames 0 to 3 are expected: they
    // count from the scene's own start.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(shows[i].frame, i, 1e-3) << "frame " << i << " is music time x 25";
    EXPECT_EQ(count("showFrame"), 3) << "the last frame is not presented";
}

TEST_F(Script, OnlyTheLastSceneEndsOnAnyNonZeroResult)
{
    // Scene 1 gets 2 on its first show and goes on, then 1 on its second and ends. Scene 3's first
    // show is call 3, which gets 1.
    onShow = [](const std::string&, int call) { return call == 1 ? 2 : 1; };
    script::state.scene1Movie = handleOf("scene1.dzn");
    script::state.scene3Movie = handleOf("scene3.dzn");
    main_scene1();
    EXPECT_EQ(count("show scene1.dzn"), 2);
    main_scene3();
    EXPECT_EQ(count("show scene3.dzn"), 1);
}

TEST_F(Script, ClosingTheWindowInSceneTwoSkipsSceneThree)
{
    onShow = [](const std::string& movie, int call) {
        // The movie keeps returning 0, so the close message is the only thing that can end scene
        // 2's loop.
        if (movie == "scene2.dzn" && call == 1) sys_postMessage(interfaces.video->getHWND(), windowMessage::close, 0, 0);
        return 0;
    };
    script::state.scene2Movie = handleOf("scene2.dzn");
    script::state.scene3Movie = handleOf("scene3.dzn");
    main_scene2();
    EXPECT_NE(interfaces.video->done(), 0);
    main_scene3();
    EXPECT_EQ(count("show scene3.dzn"), 0);
}

TEST_F(Script, EscapeHeldEndsTheSceneAndEveryFollowingOne)
{
    onShow = [](const std::string&, int) {
        // The key is never released, so scene 2 must notice it before drawing its first frame.
        sys_injectKey(sysKey::escape, true);
        return 0;
    };
    script::state.scene1Movie = handleOf("scene1.dzn");
    script::state.scene2Movie = handleOf("scene2.dzn");
    main_scene1();
    main_scene2();
    EXPECT_EQ(count("show scene1.dzn"), 1);
    EXPECT_EQ(count("show scene2.dzn"), 0);
}

// A press released before the next frame is seen once; the show ends all the same. (A scene that drew would end
// after its first frame here.)
TEST_F(Script, EscapeTappedBetweenTwoFramesEndsTheSceneAndEveryFollowingOne)
{
    onShow = [](const std::string& movie, int) {
        if (movie != "scene1.dzn") return 1;
        // The key is up again by the time the loop looks, so checking only whether it is held at
        // that moment would miss the press.
        sys_injectKey(sysKey::escape, true);
        sys_injectKey(sysKey::escape, false);
        return 0;
    };
    script::state.scene1Movie = handleOf("scene1.dzn");
    script::state.scene2Movie = handleOf("scene2.dzn");
    script::state.scene3Movie = handleOf("scene3.dzn");
    main_scene1();
    main_scene2();
    main_scene3();
    EXPECT_EQ(count("show scene1.dzn"), 1);
    EXPECT_EQ(count("show scene2.dzn"), 0);
    EXPECT_EQ(count("show scene3.dzn"), 0);
    // With the key released, this flag is what still tells the later scenes to end.
    EXPECT_TRUE(script::state.stopped);
}

}  // namespace
