// crash_threads_test.cpp -- the list of registered threads the crash report names.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "crash/crash_local.h"
#include "crash/disasm.h"

namespace {

// Each test registers threads through disasm_addThread and compares the shared list, copied under
// its lock, with the names expected at that moment. The nested joins fix the order: an inner
// thread registers, checks and leaves before its creator goes on, so no check races with another
// registration.
std::vector<std::string> registeredNames()
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(crash::threadsLock);
    crash::threads.ForEachOldestFirst([&](const threadDatat& t) { names.push_back(t.name ? t.name : "unknown"); });
    return names;
}

TEST(CrashThreads, ThreadsAreListedOldestFirstUntilTheyLeave)
{
    // The expected lists begin with "Main thread", which nothing else in this test registers, so
    // disasm_init has to do it.
    disasm_init();
    std::thread sound([] {
        disasm_addThread("Sound Thread");
        std::thread unnamed([] {
            disasm_addThread(nullptr);
            EXPECT_EQ(registeredNames(), (std::vector<std::string>{"Main thread", "Sound Thread", "unknown"}));
            disasm_removeThread();
        });
        unnamed.join();
        EXPECT_EQ(registeredNames(), (std::vector<std::string>{"Main thread", "Sound Thread"}));
        disasm_removeThread();
    });
    sound.join();
    disasm_free();
    EXPECT_TRUE(registeredNames().empty());
}

TEST(CrashThreads, RegisteringTwiceKeepsOneEntryAndLeavingTwiceIsHarmless)
{
    disasm_addThread("Main thread");
    disasm_addThread("Main thread");
    EXPECT_EQ(registeredNames().size(), 1u);
    disasm_removeThread();
    disasm_removeThread();
    EXPECT_TRUE(registeredNames().empty());
}

}  // namespace
