// main_watch_resident_test.cpp -- a long authoring session in the real player: the sample show's hall written again
// and again while the player, paused in the hall, watches a copy of the show's folder. Every write loads the whole
// show again; the player's resident memory stays flat under both renderers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "player_window.h"

namespace {

namespace fs = std::filesystem;
using playerwindow::fileText;

// The player's resident set in KiB, from the kernel's account of the process.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// How often the output says the whole show was loaded again.
int wholeReloads(const fs::path& output)
{
    const std::string text = fileText(output), line = "kalindor: reloaded scene3.dzn\n";
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// Both renderers at once, each player on an X server of its own, paused where the hall fills the picture (36 s), so
// that nothing but the reloads can take memory. What the 20 first reloads bring (the show's first whole load into
// memory of its own, the driver's caches) may stay; the 200 after them may not keep more than 4 MiB between them.
TEST(WatchResident, TwoHundredWholeReloadsOfTheSampleShowKeepThePlayerFlat)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back in its quarantine: the resident set says nothing here";
#endif
    if (!playerwindow::haveTools()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    constexpr int settled = 20, more = 200;
    constexpr long bound = 4 * 1024;
    const char* const renderers[] = {"gl", "d3d8"};
    playerwindow::playert players[2];
    fs::path halls[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path base = fs::temp_directory_path() / (std::string("quaver_watch_resident_") + renderers[i]);
        fs::remove_all(base);
        fs::create_directories(base);
        fs::copy(QUAVER_SHOW_DATA, base / "data", fs::copy_options::recursive);
        halls[i] = base / "data" / "hall.k3d";
        playerwindow::start(players[i], base / "data", base, {"--watch", "--start", "36", "--renderer", renderers[i]});
        if (HasFatalFailure()) return;
        players[i].tap("space");
        ASSERT_NE(players[i].logged("\npause "), std::string::npos) << renderers[i] << ": " << fileText(players[i].log);
    }
    long before[2] = {};
    for (int reload = 1; reload <= settled + more; ++reload) {
        for (const fs::path& hall : halls) fs::last_write_time(hall, fs::file_time_type::clock::now());
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(playerwindow::until([&] { return wholeReloads(players[i].output) == reload; }))
                << renderers[i] << ", reload " << reload << ": " << fileText(players[i].output);
        if (reload == settled)
            for (int i = 0; i < 2; ++i) before[i] = residentKiB(players[i].pid);
    }
    for (int i = 0; i < 2; ++i) {
        const long after = residentKiB(players[i].pid);
        std::printf("%s: resident %ld KiB after %d whole reloads, %ld KiB after %d\n", renderers[i], before[i], settled, after,
                    settled + more);
        EXPECT_GT(before[i], 0) << renderers[i];
        EXPECT_LT(after - before[i], bound) << renderers[i] << ": the reloads gave back what they took";
        players[i].tap("Escape");
        EXPECT_EQ(players[i].finish(20), 0) << renderers[i] << ": " << fileText(players[i].output);
    }
}

}  // namespace
