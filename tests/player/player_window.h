// player_window.h -- the bare player as a program in its own window on a real X server of its own, as a person runs
// it: keys tapped with xdotool, its log and its output read while it plays.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/xserver.h"

namespace playerwindow {

namespace fs = std::filesystem;

inline std::string fileText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True once done() is, asked every 100 ms for at most `seconds`.
inline bool until(const std::function<bool()>& done, int seconds = 30)
{
    for (int i = 0; i < seconds * 10 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
}

struct playert {
    testing_support::xservert x;
    pid_t pid = -1;
    fs::path log, output;   // the player's log (--log) and its standard output and error
    std::string window;

    playert() = default;
    playert(const playert&) = delete;
    playert& operator=(const playert&) = delete;
    ~playert()   // a failed check leaves no player behind
    {
        if (pid > 0) testing_support::finish(pid, 0);
    }

    std::string xdotool(const std::string& arguments) const { return testing_support::xdotool(x.display, arguments); }
    // Each key pressed and released at once, without xdotool's usual pause between the two: both come between two of
    // the player's frames.
    void tap(const std::string& keys) const { xdotool("key --delay 0 " + keys); }
    // The position after the first `text` the log holds at or after `from`, once it holds one; npos when none came.
    std::size_t logged(const std::string& text, std::size_t from = 0, int seconds = 30) const
    {
        std::size_t at = std::string::npos;
        until([&] { return (at = fileText(log).find(text, from)) != std::string::npos; }, seconds);
        return at == std::string::npos ? at : at + text.size();
    }
    // The exit status once the player ends within `seconds`; -1 when it is still running then (it is killed).
    int finish(int seconds)
    {
        const int status = testing_support::finish(pid, seconds);
        pid = -1;
        return status;
    }
};

// Starts `kalindor-player --data DATA --window --silent --log DIR/run.log OPTIONS...` on a new X server, its output
// in DIR/output.txt, and waits until its window shows, has the keyboard, and the scenes have begun (the music read).
inline void start(playert& player, const fs::path& data, const fs::path& dir, const std::vector<std::string>& options)
{
    ASSERT_FALSE(player.x.display.empty()) << "Xvfb did not start";
    player.log = dir / "run.log";
    player.output = dir / "output.txt";
    fs::remove(player.log);
    std::vector<std::string> arguments = {QUAVER_PLAYER, "--data", data.string(), "--window", "--silent", "--log", player.log.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    player.pid = testing_support::start(arguments,
                                        {"DISPLAY=" + player.x.display, std::string("LSAN_OPTIONS=suppressions=") + QUAVER_SOURCE_DIR +
                                                                             "/tests/support/lsan_suppressions.txt"},
                                        player.output);
    ASSERT_GT(player.pid, 0);
    player.window = testing_support::shownWindow(player.x.display, "KALINDOR", 300).window;
    ASSERT_FALSE(player.window.empty()) << fileText(player.output);
    ASSERT_NE(player.logged("read file: kalindor.ogg", 0, 60), std::string::npos) << "the scenes began";
    player.xdotool("windowfocus --sync " + player.window);
}

// Xvfb, xdotool and ImageMagick's import, which the window tests need.
inline bool haveTools()
{
    return testing_support::onPath("Xvfb") && testing_support::onPath("xdotool") && testing_support::onPath("import");
}

}  // namespace playerwindow
