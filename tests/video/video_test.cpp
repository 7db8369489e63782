// video_test.cpp -- the video system's window, mode switch and message pump, off-screen.
#include "video/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "player/system.h"
#include "memory/memsys.h"
#include "support/source_line.h"
#include "video/video_local.h"

namespace {

// SetUp runs before each test, since GoogleTest builds a new fixture object for every one.
// getInterfaces comes first because the interfaces table is read on the lines right after it.
class Video : public ::testing::Test {
protected:
    void SetUp() override
    {
        getInterfaces();
        interfaces.mem->init(4 << 20);
        video = interfaces.video;
    }
    videot* video = nullptr;
};

// Counted at namespace scope because a window procedure is a plain function and cannot capture a
// test's locals; the test that reads it sets it to 0 first.
int dispatched;
std::intptr_t countingProc(hwndt, windowMessage, std::uintptr_t, std::intptr_t)
{
    ++dispatched;
    return 0;
}

// The refusal must leave nothing half made: no renderer is chosen and no window exists afterwards.
TEST_F(Video, SetModeBeforeInitSystemDoesNothing)
{
    EXPECT_EQ(video->setMode(640, 480, 32, 0, rendererOpenGL), -1);
    EXPECT_EQ(interfaces.renderer, nullptr);
    EXPECT_FALSE(video->getHWND());
}

TEST_F(Video, InitSystemCreatesOneHiddenWindowOnce)
{
    ASSERT_EQ(video->initSystem(), 0);
    EXPECT_TRUE(video->getHWND());
    EXPECT_EQ(video->initSystem(), -1);
}

TEST_F(Video, WithoutADisplayTheWindowFailsClearly)
{
    // Runs inside the child process of EXPECT_EXIT, so the variables it removes stay set for the
    // other tests.
    auto noDisplay = [this] {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        video->initSystem();
    };
    EXPECT_EXIT(noDisplay(), ::testing::ExitedWithCode(255), "no display(.|\n)*fatal error!: \\(int\\)\\(atom = RegisterClass");
}

TEST_F(Video, AnUnknownRendererKindIsFatal)
{
    ASSERT_EQ(video->initSystem(), 0);
    // The expected message contains the line of the failing check, so it is looked up in the
    // source text and edits above that check do not break the test.
    const int line = testing_support::sourceLine("src/video/video.cpp", "CHECK(nonZero, error_fatal, (int)k3d)");
    ASSERT_GT(line, 0);
    EXPECT_EXIT(video->setMode(640, 480, 32, 0, 8), ::testing::ExitedWithCode(255),
                "fatal error!: \\(int\\)k3d \\(file video\\(" + std::to_string(line) + "\\)\\) returned 0x0");
}

TEST_F(Video, ShowFrameHandlesAtMostOneMessageAndDoneLatches)
{
    ASSERT_EQ(video->initSystem(), 0);
    ASSERT_EQ(video->setMode(640, 480, 32, 0, rendererOpenGL), 0);
    // A frame that dispatches nothing shows the queue is empty. Messages left over here would be
    // added to the exact counts expected below.
    while (true) {   // let the queue run dry of what showing the window brought
        dispatched = 0;
        sys_setWindowProc(video->getHWND(), countingProc);
        video->showFrame();
        if (dispatched == 0) break;
    }
    for (int i = 0; i < 3; ++i) sys_postMessage(video->getHWND(), windowMessage::paint, 0, 0);
    video->showFrame();
    EXPECT_EQ(dispatched, 1);
    video->showFrame();
    video->showFrame();
    EXPECT_EQ(dispatched, 3);

    // The real procedure has to be back before the close message, because countingProc only counts
    // it and no quit message would follow.
    sys_setWindowProc(video->getHWND(), WndProc);
    sys_postMessage(video->getHWND(), windowMessage::close, 0, 0);
    video->showFrame();
    EXPECT_EQ(video->done(), 0) << "closing posts the quit message; it is seen by the next frame";
    video->showFrame();
    EXPECT_NE(video->done(), 0);
    // An ordinary message after the quit must not clear the done state.
    sys_postMessage(video->getHWND(), windowMessage::paint, 0, 0);
    video->showFrame();
    EXPECT_NE(video->done(), 0);
}

TEST_F(Video, ScreenSaverRequestsAreSwallowedOtherCommandsAreNot)
{
    ASSERT_EQ(video->initSystem(), 0);
    EXPECT_EQ(WndProc(video->getHWND(), windowMessage::sysCommand, scScreenSave, 0), 0);
    EXPECT_EQ(WndProc(video->getHWND(), windowMessage::sysCommand, scMonitorPower, 0), 0);
    WndProc(video->getHWND(), windowMessage::sysCommand, scClose, 0);   // closing from the system menu
    // Two frames leave room for a close message and then for the quit message it leads to, as a
    // frame handles at most one.
    video->showFrame();
    video->showFrame();
    EXPECT_NE(video->done(), 0);
}

}  // namespace
