// capture.cpp -- recording runs: the simulated clock, the frame hook, and what each frame is turned into.
#include "capture/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/capture_local.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/showclock.h"
#include "platform/sys.h"
#include "platform/sys_window.h"
#include "render/renderer.h"
#include "sound/ssab.h"

namespace {

constexpr int sampleRate = 44100;
constexpr double stillStep = 1.0 / showclock::movieFramesPerSecond;   // --frames: the clock moves one movie frame at a time between moments

struct statet {
    captureSettingst settings;
    std::string temporary;               // the video is written here and renamed when complete
    capture::mp4Writert* writer;
    bool failed;
    double now;                          // simulated seconds since the start
    std::int64_t samplesTaken;           // sound frames recorded (or, for pictures, played) since the start
    std::int64_t framesRecorded;
    std::int32_t nextMoment;             // --frames: the next chosen moment to save
    std::vector<std::uint8_t> pixels;    // the frame read back, bottom row first
    std::vector<std::int16_t> sound;
    double realStart;                    // wall-clock seconds when recording began, for the progress line
    double lastProgress;
    bool closing;                        // --frames: everything is saved and the show was asked to end
    bool overran;                        // the show ran far past its length and was asked to end
    double musicStart;                   // simulated seconds when the music started; negative before
    double recordStart;                  // simulated seconds at the first recorded frame
    bool musicReached;                   // fromMusic: the music plays, so frames are recorded
};

statet state;

std::uint32_t simulatedTicks() { return static_cast<std::uint32_t>(std::llround(state.now * 1000.0)); }


// Moves the show's clocks to `seconds` since the start: the music takes the sound frames up to then.
void advanceTo(double seconds, bool record)
{
    const std::int64_t target = std::llround(seconds * sampleRate);
    const std::int64_t count = target - state.samplesTaken;
    if (count > 0) {
        state.sound.resize(static_cast<std::size_t>(count) * 2);
        ssab_takeRecordedOutput(state.sound.data(), static_cast<std::int32_t>(count));
        if (record && !capture::writeAudio(state.writer, state.sound.data(), static_cast<int>(count))) state.failed = true;
        state.samplesTaken = target;
    }
    state.now = seconds;
}

void progress(bool final)
{
    const double real = sys_getRealTime() - state.realStart;
    if (!final && real - state.lastProgress < 0.5) return;
    state.lastProgress = real;
    std::fprintf(stderr, "\rcapture: %7.1f s of show recorded, %5.2fx real time, %lld frames%s", state.now,
                 real > 0 ? state.now / real : 0.0, static_cast<long long>(state.framesRecorded), final ? "\n" : "");
    std::fflush(stderr);
}

// A show should end with its last scene. One still running long after that (loading, the pause and the scenes'
// length, plus a margin of that much again and at least a minute) is stopped rather than recorded without end.
void checkOverrun()
{
    if (state.overran) return;
    if (state.musicStart < 0.0) {
        const double music = ssab_recordedStreamTime();
        if (music < 0.0) return;                // still loading
        state.musicStart = state.now - music;   // read once: a clock that stops must not move the start
    }
    const double loading = state.musicStart;
    const double scenes = state.settings.scenesLength();
    const double expected = loading + scenes;
    if (state.now <= expected + std::max(60.0, expected)) return;
    std::fprintf(stderr, "\ncapture: the show is still running at %.0f s, far past its length of %.0f s (%.1f s of "
                         "loading and %.1f s of scenes); the recording stops\n", state.now, expected, loading, scenes);
    state.overran = true;
    state.failed = true;
    sys_postQuitMessage(0);
}

void recordFrame()
{
    if (state.failed) return;
    if (!capture::writeVideo(state.writer, state.pixels.data())) state.failed = true;
    ++state.framesRecorded;
    advanceTo(state.recordStart + static_cast<double>(state.framesRecorded) / state.settings.fps, true);
    progress(false);
}

// The one-second pause before the music is recorded as the last picture held.
void simulatedSleep(std::uint32_t milliseconds)
{
    const double until = state.now + milliseconds / 1000.0;
    if (!state.settings.videoFile || state.settings.fromMusic) {
        advanceTo(until, false);
        return;
    }
    while (static_cast<double>(state.framesRecorded + 1) / state.settings.fps <= until + 1e-9) recordFrame();
    advanceTo(until, true);
}

void saveMoment()
{
    const std::string path = std::string(state.settings.frameDir) + "/" + state.settings.frameNames[state.nextMoment] + ".png";
    if (!capture::writePng(path.c_str(), state.settings.width, state.settings.height, state.pixels.data())) {
        error_fail("capture: cannot write %s\n", path.c_str());
        state.failed = true;
    }
    ++state.nextMoment;
}

// --frames: after a frame at a chosen moment is saved, the clock runs on in movie frames and lands exactly on the
// next chosen moment; once the last one is saved the show is closed as if by its window, so it shuts down as usual.
void stillFrame()
{
    const bool musicPlaying = ssab_recordedStreamTime() >= 0.0;
    const double position = musicPlaying ? ssab_recordedStreamTime() : -1.0;
    const std::int32_t count = state.settings.frameCount;
    if (musicPlaying && state.nextMoment < count && std::fabs(position - state.settings.frameTimes[state.nextMoment]) < 1e-6)
        saveMoment();
    double step = stillStep;
    if (state.nextMoment >= count || state.failed) {
        if (!state.closing) sys_postQuitMessage(0);
        state.closing = true;
    } else if (musicPlaying) {
        step = std::min(step, state.settings.frameTimes[state.nextMoment] - position);
    }
    advanceTo(state.now + step, false);
}

// A run that ends without finishing (a fatal report) leaves no half-written video behind.
void dropUnfinished()
{
    if (state.writer) std::remove(state.temporary.c_str());
}

void presentHook()
{
    if (!interfaces.renderer) return;
    interfaces.renderer->GetBuffer(0, 0, state.settings.width, state.settings.height, state.pixels.data());
    if (state.settings.videoFile && state.settings.fromMusic && !state.musicReached) {
        // Not recorded before the music plays: the clock moves a recorded frame's time.
        if (ssab_recordedStreamTime() < 0.0) return advanceTo(state.now + 1.0 / state.settings.fps, false);
        state.recordStart = state.now;
        state.musicReached = true;
    }
    if (state.settings.videoFile) recordFrame();
    else stillFrame();
    checkOverrun();
}

}  // namespace

bool capture_start(const captureSettingst* settings)
{
    state = {};
    state.musicStart = -1.0;
    state.settings = *settings;
    state.pixels.resize(static_cast<std::size_t>(settings->width) * settings->height * 4);
    if (settings->videoFile) {
        state.temporary = std::string(settings->videoFile) + ".part";
        char why[200];
        state.writer = capture::openMp4(state.temporary.c_str(), settings->width, settings->height, settings->fps, why, sizeof why);
        if (!state.writer) {
            std::remove(state.temporary.c_str());
            std::fprintf(stderr, "capture: %s: %s\n", settings->videoFile, why);
            return false;
        }
    }
    state.realStart = sys_getRealTime();
    std::atexit(dropUnfinished);
    sys_setHeadless(true);
    sys_setTickSource(simulatedTicks);
    sys_setSleepSource(simulatedSleep);
    sys_setPresentHook(presentHook);
    ssab_setRecordedOutput(true);
    return true;
}

int capture_finish()
{
    sys_setPresentHook(nullptr);
    if (state.settings.videoFile) {
        if (!state.writer) return 1;
        progress(true);
        const bool closed = capture::closeMp4(state.writer);
        state.writer = nullptr;
        if (state.failed || !closed || std::rename(state.temporary.c_str(), state.settings.videoFile) != 0) {
            std::remove(state.temporary.c_str());
            std::fprintf(stderr, "capture: %s: the video could not be written\n", state.settings.videoFile);
            return 1;
        }
        std::fprintf(stderr, "capture: wrote %s\n", state.settings.videoFile);
        return 0;
    }
    if (state.failed) return 1;
    if (state.nextMoment < state.settings.frameCount) {
        std::fprintf(stderr, "capture: the show ended before %.3f s; %d moment(s) from there on were not rendered\n",
                     state.settings.frameTimes[state.nextMoment], state.settings.frameCount - state.nextMoment);
        return 1;
    }
    return 0;
}
