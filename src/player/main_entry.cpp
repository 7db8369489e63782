// main_entry.cpp -- the player's command line; then the show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/file.h"
#include "capture/capture.h"
#include "core/log.h"
#include "player/main.h"
#include "core/options.h"
#include "crash/disasm.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "sound/ssab.h"

namespace {

using options::kindt;

// Options of one group exclude each other: a display mode, and one kind of recording.
constexpr options::optiont playerOptions[] = {
    // name          value        kind            help, required, group, low, high, needs, excludes
    {"--window",     nullptr,     kindt::flag,    "play in a 640 x 480 window, without the menu",     false,   1},
    {"--fullscreen", nullptr,     kindt::flag,    "play full screen at 640 x 480, without the menu",  false,   1},
    {"--silent",     nullptr,     kindt::flag,    "play without a sound device, timed by the system clock"},
    {"--renderer",   "gl|d3d8",   kindt::text,    "draw with the OpenGL renderer (the default) or the Direct3D 8 renderer"},
    {"--log",        "FILE",      kindt::text,    "write the log's lines to FILE, the renderer's name first"},
    {nullptr,        nullptr,     kindt::flag,    "Authoring:"},
    {"--data",       "DIR",       kindt::text,    "play the show from DIR, laid out like the archive's data\\ folder, instead of the archive"},
    {"--start",      "SECONDS",   kindt::number,  "begin at this music time, in seconds from the start of scene 1", false, 0, 0, 10000000},
    {"--loop",       nullptr,     kindt::flag,    "start again after scene 3 instead of ending", false, 0, 0, 0,
                                                  nullptr, "--capture|--benchmark"},
    {"--watch",      nullptr,     kindt::flag,    "with --data: reload a changed movie, scene, clip or picture at the same music time",
                                                  false, 0, 0, 0, "--data"},
    {"--benchmark",  nullptr,     kindt::flag,    "play the whole show off-screen as fast as it draws and print frame rates "
                                                  "per scene, frame-time percentiles, load time and peak memory", false, 2},
    {"--json",       nullptr,     kindt::flag,    "with --benchmark: print the figures as one JSON object", false, 0, 0, 0,
                                                  "--benchmark"},
    {nullptr,        nullptr,     kindt::flag,    "Recording, off-screen on a simulated clock (needs no display and no sound device):"},
    {"--capture",    "FILE.mp4",  kindt::text,    "record the whole show with its music as H.264 and AAC video", false, 2},
    {"--fps",        "N",         kindt::integer, "frames per second of the recording (1 to 240, default 60)", false, 0, 1, 240,
                                                  "--capture|--frames"},
    {"--frames",     "T1,T2,...", kindt::seconds, "save the frames at these music times, in seconds from the start of "
                                                  "scene 1, as DIR/T.png", false, 2},
    {"--out",        "DIR",       kindt::text,    "the folder for --frames (created if missing; default: the current folder)",
                                                  false, 0, 0, 0, "--capture|--frames"},
    {"--size",       "WxH",       kindt::size,    "picture size of a recording or a benchmark (16 to 4096 each way, default 640x480)",
                                                  false, 0, 0, 0, "--capture|--frames|--benchmark"},
};

// Parsing and every refusal in main use this one description, so an error reads the same whether
// options::parse or a later check found it.
constexpr options::syntaxt playerSyntax = {
    .program = "kalindor",
    .about = "Plays KALINDOR, a real-time show of the Quaver demo system v0.98: a loading animation and three scenes\n"
             "timed by the music. Escape or closing the window ends it. Without an option a start-up menu offers\n"
             "full screen or window first.",
    .options = playerOptions,
    .notes = "Without a display, SDL_VIDEODRIVER=offscreen kalindor --window plays off-screen.\n"
             "While authoring: kalindor-player --data show/data --watch --window --start 30 --loop\n",
    .usage = "[OPTION]...",
};

}  // namespace

// Everything the show depends on is settled before WinMain, which starts the modules, plays to the
// end and only then returns. Leaving during loading ends the process from main_loadingStep, so
// nothing after the WinMain call runs in that case.
int main(int argc, char** argv)
{
    // Taken before the arguments are read, so that the span the benchmark measures from here
    // includes the program's own start-up work.
    const double processStart = sys_getRealTime();
    // Hidden options, kept out of --help: the crash reporter's report window, and faults raised on purpose to test
    // it. A fault comes right after the reporter is installed, before any window or sound, so it needs no display.
    if (argc == 3 && std::strcmp(argv[1], "--crash-report") == 0) return disasm_showReport(std::atoi(argv[2]));
    // A fault that is raised does not come back here; the two lines after disasm_crashTest run
    // only when it returns, and the argument is then refused as a mistake.
    if (argc == 3 && std::strcmp(argv[1], "--crash-test") == 0) {
        disasm_init();
        disasm_crashTest(argv[2]);
        disasm_free();
        return options::mistake(playerSyntax, "--crash-test takes null, divide, illegal, abort, stack or thread");
    }

    options::parsedt args;
    // A status of 0 or more is an exit status and ends the program here; a negative one means that
    // the show goes on.
    if (const int status = options::parse(playerSyntax, argc, argv, &args); status >= 0) return status;
    // Zeroed fields mean that nothing was chosen: the menu opens, the display choice keeps its
    // renderer, and a width or height of 0 becomes 640 or 480 in chooseDisplay.
    runOptionst run{};
    if (options::given(args, "--window")) run.fullscreen = false, run.skipMenu = true;
    if (options::given(args, "--fullscreen")) run.fullscreen = true, run.skipMenu = true;
    const char* videoFile = options::text(args, "--capture");
    const bool framing = options::given(args, "--frames");
    const std::string outDir = options::text(args, "--out", ".");
    const bool recording = videoFile || framing;
    const bool benchmark = options::given(args, "--benchmark");
    run.dataFolder = options::text(args, "--data");
    // A start inside a later scene is resolved by script::placeAt once the movies are loaded: with
    // a first scene of 20 seconds and a second of 40, --start 30 begins scene 2 at 10 seconds.
    run.startSeconds = options::number(args, "--start", 0.0);
    run.loop = options::given(args, "--loop");
    run.watch = options::given(args, "--watch");
    // The result is only tested here. WinMain opens the folder again after getInterfaces and
    // installs that result without a check of its own, so an unreadable folder has to be refused
    // now.
    if (run.dataFolder && !file_useFolder(run.dataFolder))
        return options::mistake(playerSyntax, std::string("cannot read the folder '") + run.dataFolder + "'");
    if (options::given(args, "--silent")) ssab_setSilentOutput(true);
    // Kind 0 stands both for an unknown name and for no choice, so the lookup runs only when a
    // name was given; without one the field stays 0 and chooseRenderer changes nothing.
    if (const char* name = options::text(args, "--renderer"); name && !(run.rendererKind = renderer_kindNamed(name)))
        return options::mistake(playerSyntax, "--renderer takes gl or d3d8");

    // The moments in time order, each once; a picture is named by its moment's own text.
    std::vector<options::momentt> moments = options::moments(args, "--frames");
    // The sort puts equal times side by side, which std::unique needs, and being stable it keeps
    // them in their listed order. From 2,1,1.0 the moments left are 1 and 2, and the first picture
    // takes its name from "1", not "1.0".
    std::stable_sort(moments.begin(), moments.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    moments.erase(std::unique(moments.begin(), moments.end(), [](const auto& a, const auto& b) { return a.value == b.value; }),
                  moments.end());
    // After sorting, the front is the earliest moment, so testing it covers the whole list. With
    // --start 30, the list 20,40 is refused, while 30 itself is accepted.
    if (!moments.empty() && moments.front().value < run.startSeconds)
        return options::mistake(playerSyntax, "--frames times lie at or after --start, where the show begins");
    std::vector<double> times;
    // These point into the strings of moments, and entry i belongs to times[i]. Moments must not
    // be changed from here on, and all three vectors must live until the recorder has finished,
    // since it is handed bare pointers.
    std::vector<const char*> names;
    if (framing) {
        std::error_code error;
        // The error code is not looked at, because the directory test on the next line decides: a
        // folder that already exists is as good as a new one.
        std::filesystem::create_directories(outDir, error);
        if (!std::filesystem::is_directory(outDir)) return options::mistake(playerSyntax, "cannot make the folder '" + outDir + "'");
        for (const options::momentt& m : moments) times.push_back(m.value), names.push_back(m.text.c_str());
    }
    // The log module is told directly: the system that owns it starts inside WinMain.
    if (const char* log = options::text(args, "--log"); log && !log_setFile(log))
        return options::mistake(playerSyntax, std::string("cannot write the log file '") + log + "'");
    if (recording) {
        int width = 640, height = 480;
        options::size(args, "--size", &width, &height);
        // The options exclude each other, so either the video file or the picture folder is null.
        // The length is passed as a function because no movie is loaded yet, and main_scenesLength
        // would return 0 if called now.
        const captureSettingst settings = {videoFile, framing ? outDir.c_str() : nullptr, times.data(), names.data(),
                                           static_cast<std::int32_t>(times.size()), options::integer(args, "--fps", 60),
                                           width, height, run.startSeconds > 0, main_scenesLength};
        if (!capture_start(&settings)) return 1;
        // This overrides the display flags read above: a menu would wait for a viewer, and the
        // show must draw at the very size the recorder was given.
        run.fullscreen = false, run.skipMenu = true, run.width = width, run.height = height;
    }
    if (benchmark) {
        int width = 640, height = 480;
        options::size(args, "--size", &width, &height);
        // The scene is also passed as a function, asked while the show runs: it gives 0 during
        // loading and then 1 to 3, which lets frames be counted by scene.
        const benchmarkSettingst settings = {width, height, 60, options::given(args, "--json"), sys_getRealTime(),
                                                  main_sceneNumber};
        capture_startBenchmark(&settings);
        run.fullscreen = false, run.skipMenu = true, run.width = width, run.height = height;
    }

    // The options are copied into the script's state, so later changes to run would not reach the
    // show.
    main_setOptions(run);
    const int status = WinMain(nullptr, nullptr, nullptr, 0);
    if (benchmark) return capture_finishBenchmark(processStart, status);
    // For a recording the exit status is the recorder's, and WinMain's is dropped.
    return recording ? capture_finish() : status;
}
