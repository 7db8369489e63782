// system_test.cpp -- the registry, start-up and the order of shut-down.
#include "player/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip/dv.h"
#include "core/error.h"
#include "core/log.h"
#include "crash/crash_local.h"
#include "math/math.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "sound/ssab.h"
#include "video/video.h"

namespace {

// Runs system start-up and shut-down against the global interfaces table and checks what each
// leaves behind. The start-up test compares the table with the modules' own getters; the shut-down
// tests put stub tables in it, so that freeSystem calls into the test. The stubs append their
// names here, at namespace scope, because lambdas without captures can still reach it.
std::vector<std::string> calls;

systemParamst smallSystem()
{
    systemParamst params{};
    params.staticHeapSize = 1 << 20;
    params.tempHeapSize = 1 << 20;
    return params;
}

TEST(System, InitSystemFillsTheRegistry)
{
    systemParamst params = smallSystem();
    EXPECT_EQ(initSystem(&params), &interfaces);
    EXPECT_EQ(interfaces.mem, mem_getInterface());
    EXPECT_EQ(interfaces.dv, dv_getInterface());
    EXPECT_EQ(interfaces.video, video_getInterface());
    EXPECT_EQ(interfaces.malloc, malloc_getInterface());
    EXPECT_EQ(interfaces.log, log_getInterface());
    EXPECT_EQ(interfaces.math, math_getInterface());
    EXPECT_EQ(interfaces.tmem, tmem_getInterface());
    EXPECT_EQ(interfaces.renderer, nullptr) << "set by the first setMode";
    EXPECT_EQ(interfaces.time, 0.0f);
    EXPECT_NE(interfaces.mem->temparea, nullptr) << "the static heap was started";
    EXPECT_TRUE(interfaces.video->getHWND()) << "the video system was started";

    int registered = 0;
    crash::threads.ForEachOldestFirst([&](const threadDatat& t) {
        ++registered;
        EXPECT_STREQ(t.name, "Main thread");
    });
    EXPECT_EQ(registered, 1);
}

TEST(System, FreeSystemStopsInOrder)
{
    systemParamst params = smallSystem();
    // A real start comes first: it supplies the tables copied below and registers the main thread,
    // without which the final count of 0 would prove nothing.
    initSystem(&params);

    // The stub tables are static because interfaces still points at them after the test body
    // returns.
    static ssabt ssab{};
    ssab.freeSystem = [] { calls.push_back("ssab"); return 0; };
    // Copying the real table keeps its other entries working; only the stop function is replaced.
    static videot video = *interfaces.video;
    video.freeSystem = [] { calls.push_back("video"); };
    static dvt dv = *interfaces.dv;
    dv.freeSystem = [] { calls.push_back("dv"); };
    static malloct heap = *interfaces.malloc;
    heap.freeSystem = [] { calls.push_back("malloc"); };
    static memt mem = *interfaces.mem;
    mem.free = [] { calls.push_back("mem"); };
    static memt tmem = *interfaces.tmem;
    tmem.free = [] { calls.push_back("tmem"); };
    interfaces.ssab = &ssab;
    interfaces.video = &video;
    interfaces.dv = &dv;
    interfaces.malloc = &heap;
    interfaces.mem = &mem;
    interfaces.tmem = &tmem;

    freeSystem();
    // tmem has a stub too but is missing from the expected list, so a call to its free would fail
    // the comparison.
    EXPECT_EQ(calls, (std::vector<std::string>{"ssab", "video", "dv", "malloc", "mem"}));
    int registered = 0;
    crash::threads.ForEachOldestFirst([&](const threadDatat&) { ++registered; });
    EXPECT_EQ(registered, 0) << "the main thread is deregistered last";
}

TEST(System, StoppingModulesThatNeverStartedIsHarmless)
{
    // Fills the table without initSystem, so each stop function meets a module that was not
    // started.
    getInterfaces();
    ::testing::internal::CaptureStderr();
    freeSystem();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("unexpected error!: (int)HeapDestroy(heap) (file malloc("), std::string::npos) << out;
    EXPECT_EQ(out.find("fatal"), std::string::npos) << out;
}

TEST(System, AFatalReportDuringTheFatalShutdownEndsAtOnce)
{
    static ssabt ssab{};
    // The return type is spelled out because the body has no return statement and would otherwise
    // be deduced as void.
    ssab.freeSystem = [] () -> std::int32_t { error_fatal("second report"); };
    getInterfaces();
    interfaces.ssab = &ssab;
    error_setShutdown(freeSystem);
    // The first report runs freeSystem, which reaches the stub and reports again while shutting
    // down. The pattern needs both texts in order, with line breaks allowed between them, and exit
    // code 255.
    EXPECT_EXIT(error_fatal("first report"), ::testing::ExitedWithCode(255), "first report(.|\n)*second report");
}

}  // namespace
