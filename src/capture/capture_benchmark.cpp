// capture_benchmark.cpp -- --benchmark: the whole show off-screen as fast as it draws, on a simulated clock, with
// the time each frame took in real time, per scene.
#include "capture/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "sound/ssab.h"

namespace {

constexpr int sampleRate = 44100;

struct statet {
    benchmarkSettingst settings;
    double now;                        // simulated seconds since the start
    std::int64_t samplesTaken;         // music frames played since the start
    double lastPresent;                // real time of the previous frame's end
    double firstFrame;                 // real time the first (loading) frame was finished, 0 before
    double musicStart;                 // real time the first scene frame began, 0 before
    std::vector<double> frameSeconds[4];   // real seconds per frame: loading, scenes 1 to 3
    std::vector<std::int16_t> sound;
    const char* banner;                // the renderer's, read while it runs
};
statet state;

std::uint32_t simulatedTicks() { return static_cast<std::uint32_t>(std::llround(state.now * 1000.0)); }

// The clocks move to `seconds`: the music is played into nothing up to there.
void advanceTo(double seconds)
{
    const std::int64_t count = std::llround(seconds * sampleRate) - state.samplesTaken;
    if (count > 0) {
        state.sound.resize(static_cast<std::size_t>(count) * 2);
        ssab_takeRecordedOutput(state.sound.data(), static_cast<std::int32_t>(count));
        state.samplesTaken += count;
    }
    state.now = seconds;
}

void simulatedSleep(std::uint32_t milliseconds) { advanceTo(state.now + milliseconds / 1000.0); }

// A frame ends here: reading one pixel back waits until the renderer has really drawn it.
void presentHook()
{
    if (!interfaces.renderer) return;
    std::uint8_t pixel[4];
    interfaces.renderer->GetBuffer(0, 0, 1, 1, pixel);
    const double real = sys_getRealTime();
    const int scene = std::clamp(state.settings.sceneNumber(), 0, 3);
    if (!state.firstFrame) state.firstFrame = real, state.banner = interfaces.renderer->QueryRenderer();
    if (scene > 0 && !state.musicStart) state.musicStart = state.lastPresent;
    state.frameSeconds[scene].push_back(real - state.lastPresent);
    state.lastPresent = real;
    advanceTo(state.now + 1.0 / state.settings.fps);
}

// The nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

void capture_startBenchmark(const benchmarkSettingst* settings)
{
    state = {};
    state.settings = *settings;
    state.lastPresent = sys_getRealTime();
    sys_setHeadless(true);
    sys_setTickSource(simulatedTicks);
    sys_setSleepSource(simulatedSleep);
    sys_setPresentHook(presentHook);
    ssab_setRecordedOutput(true);
}

int capture_finishBenchmark(double processStart, int showStatus)
{
    sys_setPresentHook(nullptr);
    const double load = state.musicStart ? state.musicStart - state.settings.started : 0.0;
    const double startup = state.firstFrame ? (state.firstFrame - processStart) * 1000.0 : 0.0;
    const char* banner = state.banner ? state.banner : "";
    struct scenet {
        int scene, frames;
        double fps, p50, p95, p99;
    };
    std::vector<scenet> scenes;
    for (int s = 1; s <= 3; ++s) {
        std::vector<double> times = state.frameSeconds[s];
        std::sort(times.begin(), times.end());
        double total = 0;
        for (double t : times) total += t;
        scenes.push_back({s, static_cast<int>(times.size()), total > 0 ? times.size() / total : 0.0,
                          percentile(times, 50) * 1000, percentile(times, 95) * 1000, percentile(times, 99) * 1000});
    }
    const double peak = sys_peakMemoryMiB();
    const int width = state.settings.width, height = state.settings.height;
    if (state.settings.json) {
        std::string name;
        for (const char* c = banner; *c; ++c) {
            if (*c == '"' || *c == '\\') name += '\\';
            if (static_cast<unsigned char>(*c) >= 0x20) name += *c;
        }
        std::printf("{\"size\": [%d, %d], \"renderer\": \"%s\", \"load_seconds\": %.3f, \"startup_ms\": %.1f, "
                    "\"peak_memory_mib\": %.1f, \"scenes\": [",
                    width, height, name.c_str(), load, startup, peak);
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const scenet& s = scenes[i];
            std::printf("%s{\"scene\": %d, \"frames\": %d, \"fps\": %.1f, \"frame_ms\": {\"p50\": %.2f, \"p95\": %.2f, "
                        "\"p99\": %.2f}}",
                        i ? ", " : "", s.scene, s.frames, s.fps, s.p50, s.p95, s.p99);
        }
        std::printf("]}\n");
    } else {
        std::printf("benchmark: %d x %d, %s\n", width, height, banner);
        std::printf("start-up to the first loading frame  %8.1f ms\n", startup);
        std::printf("loading, up to the first scene frame  %8.3f s\n", load);
        std::printf("peak memory                           %8.1f MiB\n", peak);
        std::printf("scene  frames      fps   p50 ms   p95 ms   p99 ms\n");
        for (const scenet& s : scenes)
            std::printf("%5d %7d %8.1f %8.2f %8.2f %8.2f\n", s.scene, s.frames, s.fps, s.p50, s.p95, s.p99);
    }
    std::fflush(stdout);
    return showStatus;
}
