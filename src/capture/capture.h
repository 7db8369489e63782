// capture.h -- recording runs: the whole show to a video file, or chosen moments to pictures, on a simulated clock.
//
// A recording run plays the real show off-screen. Time is simulated: the tick counter and sleeps advance with the
// frames presented, and the music plays into the recording instead of a device, so every frame is the one the
// music position asks for, however fast the machine draws.
#pragma once

#include <cstdint>

struct captureSettingst {
    const char* videoFile;        // MP4 file to write (H.264 and AAC), or null
    const char* frameDir;         // folder for PNG pictures of chosen moments, or null
    const double* frameTimes;     // music-clock times in seconds from the start of scene 1, ascending
    const char* const* frameNames;   // the file name (without ".png") of each moment
    std::int32_t frameCount;
    std::int32_t fps;             // frames per second of the recording
    std::int32_t width;           // picture size in pixels
    std::int32_t height;
    bool fromMusic;               // --start: the video begins with the music, leaving out the loading and the pause
    double (*scenesLength)();     // the player's: seconds the loaded scenes last together, 0 before they load
};

// Installs the simulated clock, the recorded sound output and the frame hook before the show starts. Reports and
// returns false when the output cannot be opened.
bool capture_start(const captureSettingst* settings);

// After the show: completes the file and moves it into place. Returns the process's exit status (0, or 1 with a
// report when the recording failed or chosen moments lay beyond the show's end).
int capture_finish();

// --benchmark: the show plays off-screen as fast as it draws, on a simulated clock advancing 1/fps a frame, with no
// sound device; each frame's real time is kept per scene.
struct benchmarkSettingst {
    std::int32_t width, height;   // the off-screen picture
    std::int32_t fps;             // simulated frames per second
    bool json;                    // one JSON object on standard output instead of a table
    double started;               // real time (sys_getRealTime) the show was started at
    int (*sceneNumber)();         // the player's: 0 while the show starts and loads, else the scene playing
};
void capture_startBenchmark(const benchmarkSettingst* settings);
// After the show: prints the figures (start-up measured from processStart, real time) and returns showStatus.
int capture_finishBenchmark(double processStart, int showStatus);
