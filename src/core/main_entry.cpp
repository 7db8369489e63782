// main_entry.cpp -- the player's command line; then the show.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "core/main.h"
#include "sound/ssab.h"

namespace {

// Turns the command line into run options, then plays the show or records it. Arguments are read
// left to right into plain locals, and combinations are checked only after the last one, so their
// order does not matter there. A recording starts before WinMain runs and is finished after it
// returns. Wrong usage ends with status 2, a capture that cannot start with 1.
constexpr const char* usage =
    "Usage: kalindor [OPTION]...\n"
    "Plays KALINDOR, a real-time show of the Quaver demo system v0.98: a loading animation and three scenes\n"
    "timed by the music. Escape or closing the window ends it. Without an option a start-up menu offers\n"
    "full screen or window first.\n"
    "\n"
    "  --window             play in a 640 x 480 window, without the menu\n"
    "  --fullscreen         play full screen at 640 x 480, without the menu\n"
    "  --silent             play without a sound device, timed by the system clock\n"
    "\n"
    "Recording, off-screen on a simulated clock (needs no display and no sound device):\n"
    "  --capture FILE.mp4   record the whole show with its music as H.264 and AAC video\n"
    "  --fps N              frames per second of the recording (1 to 240, default 60)\n"
    "  --frames T1,T2,...   save the frames at these music times, in seconds from the start of scene 1, as\n"
    "                       DIR/T.png\n"
    "  --out DIR            the folder for --frames (created if missing; default: the current folder)\n"
    "  --size WxH           picture size of a recording (16 to 4096 each way, default 640x480)\n"
    "\n"
    "  --help               show this text and exit\n"
    "\n"
    "Without a display, SDL_VIDEODRIVER=offscreen kalindor --window plays off-screen.\n";

int bad(const std::string& problem)
{
    // Returning the status lets a caller report and leave in one statement: return bad(...).
    std::fprintf(stderr, "kalindor: %s\nTry 'kalindor --help'.\n", problem.c_str());
    return 2;
}

struct momentt {
    double time;
    std::string name;
};

// "1.5,10,0.04" -> moments sorted by time, each named by its own text; false for anything but plain numbers >= 0.
bool parseMoments(const char* list, std::vector<momentt>* moments)
{
    std::string text(list);
    std::size_t start = 0;
    for (;;) {
        // Without a further comma find gives npos, which min turns into the text's length:
        // "1.5,10" ends its tokens at 3 and 6, and 6 stops the loop.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string token = text.substr(start, end - start);
        // The empty test refuses "", "1,,2" and a trailing comma; the character test keeps out
        // signs, exponents and blanks that strtod would take.
        if (token.empty() || token.find_first_not_of("0123456789.") != std::string::npos || std::count(token.begin(), token.end(), '.') > 1)
            return false;
        moments->push_back({std::strtod(token.c_str(), nullptr), token});
        if (end == text.size()) break;
        start = end + 1;
    }
    // unique only drops neighbours, so the sort must come first. "10,1.5,1.50" leaves two moments,
    // 1.5 and 10; which spelling of 1.5 survives is not fixed.
    std::sort(moments->begin(), moments->end(), [](const momentt& a, const momentt& b) { return a.time < b.time; });
    moments->erase(std::unique(moments->begin(), moments->end(), [](const momentt& a, const momentt& b) { return a.time == b.time; }),
                   moments->end());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    runOptionst options{};
    bool silent = false;
    const char* videoFile = nullptr;
    const char* frameList = nullptr;
    std::string outDir = ".";
    // Zero means not given; it cannot clash with a given value, as the smallest accepted are 1 and
    // 16.
    int fps = 0, width = 0, height = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // With nothing after it, an option that takes a value matches no branch below and ends in
        // the final else, which then mentions the missing value.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--window") options.fullscreen = false, options.skipMenu = true;
        else if (arg == "--fullscreen") options.fullscreen = true, options.skipMenu = true;
        else if (arg == "--silent") silent = true;
        else if (arg == "--capture" && hasValue) videoFile = argv[++i];
        else if (arg == "--frames" && hasValue) frameList = argv[++i];
        else if (arg == "--out" && hasValue) outDir = argv[++i];
        else if (arg == "--fps" && hasValue) {
            // Text that is no number becomes 0 here and fails the range test.
            fps = std::atoi(argv[++i]);
            if (fps < 1 || fps > 240) return bad("--fps takes 1 to 240");
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 4096 || height > 4096)
                return bad("--size takes WxH, 16 to 4096 each way, for example 1280x960");
        } else return bad("unknown option '" + arg + "'" + (arg.rfind("--", 0) == 0 && !hasValue ? " or its value is missing" : ""));
    }

    const bool recording = videoFile || frameList;
    if (videoFile && frameList) return bad("--capture and --frames do not go together");
    // Width stands for both sides, since --size sets the two together or fails.
    if (!recording && (fps || width || outDir != ".")) return bad("--fps, --size and --out go with --capture or --frames");
    if (silent) ssab_setSilentOutput(true);

    // names points into the strings of moments, so moments must stay unchanged once names is
    // filled and live as long as the capture may read them.
    std::vector<momentt> moments;
    std::vector<double> times;
    std::vector<const char*> names;
    if (frameList) {
        if (!parseMoments(frameList, &moments)) return bad("--frames takes times in seconds, like 0,1.5,30");
        std::error_code error;
        // The error_code form does not throw. Its result is ignored because the next line tests
        // what counts: a folder that exists, new or old.
        std::filesystem::create_directories(outDir, error);
        if (!std::filesystem::is_directory(outDir)) return bad("cannot make the folder '" + outDir + "'");
        for (const momentt& m : moments) times.push_back(m.time), names.push_back(m.name.c_str());
    }
    if (recording) {
        // Exactly one of the video file and the folder is non-null here. The defaults are filled
        // in at this point, after the zeros have served the check above.
        const captureSettingst settings = {videoFile, frameList ? outDir.c_str() : nullptr, times.data(), names.data(),
                                           static_cast<std::int32_t>(times.size()), fps ? fps : 60, width ? width : 640,
                                           height ? height : 480};
        if (!capture_start(&settings)) return 1;
        // Replaces the whole struct, so a recording overrides an earlier --window or --fullscreen.
        options = {false, true, settings.width, settings.height};
    }

    main_setOptions(options);
    const int status = WinMain(nullptr, nullptr, nullptr, 0);
    // For a recording the exit status comes from finishing the capture, and WinMain's own is
    // dropped.
    return recording ? capture_finish() : status;
}
