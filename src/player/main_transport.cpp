// main_transport.cpp -- the transport keys: the running show paused, sought and stepped, the music following.
//
// Every move lands on a music frame (1/44100 s), so that steps of a movie frame (1764 music frames) add up exactly
// and a step back returns to the very place a step forward left. A move puts every scene movie back as before its
// first drawing and seeks the music there: the scene then catches up from its first frame to the place, as a run
// started there with --start does, and draws what that run draws.
#include "player/main_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "core/showclock.h"
#include "platform/sys.h"
#include "sound/ssab.h"

namespace {

script::statet& state = script::state;

constexpr std::int64_t musicRate = 44100;                  // music frames a second
constexpr std::int64_t seekFrames = musicRate;             // Left and Right
constexpr std::int64_t longSeekFrames = 10 * musicRate;    // with Shift
constexpr std::int64_t stepFrames = musicRate / 25;        // comma and period: one movie frame
static_assert(stepFrames * 25 == musicRate);

// Where the keys take the show.
struct targett {
    script::placet place;   // scene 4: past the end
    std::int64_t music;     // the music frame there
    const char* what;       // what the log calls the move; null: nothing moved
};

std::int64_t musicFrame(double seconds) { return std::llround(seconds * static_cast<double>(musicRate)); }
double seconds(std::int64_t music) { return static_cast<double>(music) / static_cast<double>(musicRate); }

// The place at a music frame. Before the show: its start. Past its end: round again with --loop, else the end.
targett at(std::int64_t music, const char* what)
{
    const std::int64_t end = musicFrame(script::sceneStart(4));
    music = std::max<std::int64_t>(music, 0);
    if (music >= end && state.options.loop && end > 0) music %= end;
    if (music >= end) return {{4, 0.0}, music, what};
    return {script::placeAt(seconds(music)), music, what};
}

targett startOf(std::int32_t scene)
{
    return {{scene, 0.0}, musicFrame(script::sceneStart(scene)), "seek"};
}

void logMove(const targett& to)
{
    const std::int64_t time = script::hundredths(seconds(to.music));
    char line[120];
    if (to.place.scene > 3)
        std::snprintf(line, sizeof line, "%s %lld.%02lld s: past the end of the show\n", to.what,
                      static_cast<long long>(time / 100), static_cast<long long>(time % 100));
    else
        std::snprintf(line, sizeof line, "%s %lld.%02lld s: scene %d, frame %d\n", to.what, static_cast<long long>(time / 100),
                      static_cast<long long>(time % 100), to.place.scene,
                      static_cast<int>(showclock::movieFrame(to.place.sceneTime)));
    state.registry->log->addLine(line);
}

}  // namespace

bool script::transportStep()
{
    // Where the show is: the frame drawn last, on a music frame.
    const std::int64_t now = musicFrame(sceneStart(state.scene) + showclock::now());
    targett to = {{state.scene, std::max(seconds(now) - sceneStart(state.scene), 0.0)}, now, nullptr};
    bool paused = state.paused, moved = false;
    sysKeyPresst press;
    while (sys_takeKeyPress(&press)) {
        const std::int64_t seek = press.shift ? longSeekFrames : seekFrames;
        to.what = nullptr;
        switch (press.key) {
        case sysKey::space:
            paused = !paused;
            to.what = paused ? "pause" : "play";
            break;
        case sysKey::left: to = at(to.music - seek, "seek"); break;
        case sysKey::right: to = at(to.music + seek, "seek"); break;
        case sysKey::comma:
            if (paused) to = at(to.music - stepFrames, "step");
            break;
        case sysKey::period:
            if (paused) to = at(to.music + stepFrames, "step");
            break;
        case sysKey::home:
        case sysKey::digit1: to = startOf(1); break;
        case sysKey::digit2: to = startOf(2); break;
        case sysKey::digit3: to = startOf(3); break;
        case sysKey::t: switchOverlay(); break;
        case sysKey::escape: break;   // a state of its own, which the scenes read
        }
        if (!to.what) continue;
        logMove(to);   // each press that moved or paused the show, in the order pressed
        moved = true;
    }
    if (!moved) return false;
    state.paused = paused;
    state.moved = true;
    state.to = to.place;
    if (to.place.scene > 3) {
        state.stopped = true;
        return true;
    }
    restartShow();
    ssab_seekStream(state.soundStream, seconds(to.music), !paused);
    return true;
}
