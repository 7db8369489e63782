// main_entry.cpp -- the player's command line; then the show.
#include <cstdio>
#include <cstring>

#include "core/interfaces.h"
#include "core/main.h"
#include "core/system.h"

namespace {

constexpr const char* usage =
    "Usage: kalindor [OPTION]...\n"
    "Plays KALINDOR, a real-time show of the Quaver demo system v0.98: a loading animation and three scenes\n"
    "timed by the music. Escape or closing the window ends it. Without an option a start-up menu offers\n"
    "full screen or window first.\n"
    "\n"
    "  --window       play in a 640 x 480 window, without the menu\n"
    "  --fullscreen   play full screen at 640 x 480, without the menu\n"
    "  --help         show this text and exit\n"
    "\n"
    "Without a display set SDL_VIDEODRIVER=offscreen to run off-screen.\n";

}  // namespace

int main(int argc, char** argv)
{
    runOptionst options{};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--window") == 0) options.fullscreen = false, options.skipMenu = true;
        else if (std::strcmp(argv[i], "--fullscreen") == 0) options.fullscreen = true, options.skipMenu = true;
        else {
            std::fprintf(stderr, "kalindor: unknown option '%s'\nTry 'kalindor --help'.\n", argv[i]);
            return 2;
        }
    }
    main_setOptions(options);
    return WinMain(nullptr, nullptr, nullptr, 0);
}
