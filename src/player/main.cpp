// main.cpp -- the demo script: start up, load while the loading movie plays, then three scenes on the music clock.
#include "player/main.h"

#include "player/main_local.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "archive/file.h"

#include "core/log.h"
#include "core/showclock.h"
#include "player/system.h"
#include "memory/memsys.h"
#include "menu/menu.h"
#include "movie/flick.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "sound/vorbis.h"
#include "video/video.h"

namespace script {
statet state;
}

namespace {

// The script works on its state by the fields' own names.
script::statet& state = script::state;

// The heaps hold the whole show at once. The static heap keeps the four movies' files (the largest a few MiB) with
// their records and decoded bitmaps until the end; the temporary heap takes every bitmap's texture-sized pixels
// during loading and is released before the music starts. Both leave room for a show several times the sample's.
constexpr std::uint32_t staticHeapSize = 40000000;
constexpr std::uint32_t tempHeapSize = 80000000;

// While paused nothing moves: a frame every 10 ms keeps the window answering without taking a whole processor.
constexpr std::uint32_t pausedFrameMs = 10;

designt* loadMovie(const char* name)
{
    designt* movie = state.registry->flick->loadDZN(name);
    state.registry->flick->prepareDZN(movie);
    return movie;
}

// Plays one movie against the music clock, from state.sceneOffset seconds into it (frame 0 as the show runs), until
// it ends, Escape is pressed, the window closes or the transport keys move the show (state.moved); the viewer
// stopping it sets state.stopped, and every scene after it then returns at once: Escape ends the show however short
// the press was. lastFrameOnly: end only when the movie reports 1 (scenes 1 and 2); otherwise on any non-zero result.
// The movie is read from the state on every frame, so that a reload (--watch) takes over at the same music time.
// While paused the clock holds, and every frame is drawn as the first one there.
void playScene(designt* script::statet::*movie, bool lastFrameOnly)
{
    const double offset = state.sceneOffset;
    state.sceneOffset = 0.0;
    const float t0 = static_cast<float>(state.registry->ssab->getStreamTime(state.soundStream) - offset);
    showclock::set(offset);
    if (state.stopped || state.registry->video->done()) {
        state.stopped = true;
        return;
    }
    for (;;) {
        if (sys_getAsyncKeyState(sysKey::escape)) break;
        if (state.watch) script::watchStep();
        if (state.options.transport && script::transportStep()) return;
        state.registry->renderer->ClearBuffer();
        if (state.paused) flick::restartPlayback(state.*movie);
        const std::int32_t r = state.registry->flick->showDZN(state.*movie, showclock::movieFrame(showclock::now()));
        if (lastFrameOnly ? r == 1 : r != 0) return;
        if (state.options.transport) script::overlayStep();
        state.registry->video->showFrame();
        if (state.paused) sys_sleep(pausedFrameMs);
        else showclock::set(state.registry->ssab->getStreamTime(state.soundStream) - t0);
        if (state.registry->video->done()) break;
    }
    state.stopped = true;
}

constexpr designt* script::statet::*sceneMovies[] = {&script::statet::scene1Movie, &script::statet::scene2Movie,
                                                     &script::statet::scene3Movie};

// The music, started at `seconds`; a running stream (--loop) is stopped first, and its memory used again.
void startMusic(double seconds)
{
    if (state.soundStream) {
        state.registry->ssab->stopStream(state.soundStream);
        state.registry->vorbis->closeStream(state.musicStream);
        state.registry->mem->freeMemFromPoint();
    }
    state.registry->mem->setFreePoint();
    ssab_setStartTime(seconds);   // the seek is a run mode of the sound library, outside its table
    state.musicStream = state.registry->vorbis->initStream("kalindor.ogg");
    state.soundStream = state.registry->ssab->startStream(state.musicStream);
}

// The three scenes from music time `start`: scenes that end before it are skipped, and the one running then begins
// that far into its movie, which catches up on the frames it skipped. The transport keys may move the show to
// another scene, or to another time of the same one, or past its end. True when scene 3 ran to its end.
bool playScenes(double start)
{
    constexpr void (*scenes[])() = {main_scene1, main_scene2, main_scene3};
    state.stopped = false;
    for (script::placet at = script::placeAt(start); at.scene <= 3;) {
        state.scene = at.scene;
        state.sceneOffset = at.sceneTime;
        state.moved = false;
        scenes[at.scene - 1]();
        at = state.moved ? state.to : script::placet{at.scene + 1, 0.0};
    }
    return !state.stopped;
}
// The viewer's choice of display: in the start-up menu, unless the command line made it.
void chooseDisplay(systemParamst* choice)
{
    if (!state.options.skipMenu) {
        menu_initMenu(choice);   // the script calls the menu directly: it has no table in the registry
        return;
    }
    choice->rendererKind = rendererOpenGL;
    choice->width = state.options.width ? state.options.width : 640;
    choice->height = state.options.height ? state.options.height : 480;
    choice->fullscreen = state.options.fullscreen ? 1 : 0;
}

// The renderer the command line chose replaces the display choice's.
void chooseRenderer(systemParamst* choice)
{
    if (state.options.rendererKind) choice->rendererKind = state.options.rendererKind;
}

}  // namespace

void main_setOptions(const runOptionst& chosen) { state.options = chosen; }

int main_sceneNumber() { return state.scene; }

systemParamst main_startParams()
{
    systemParamst start{};
    start.staticHeapSize = staticHeapSize;
    start.tempHeapSize = tempHeapSize;
    return start;
}

void main_loadingStep()
{
    if (state.loadingStepRunning) return;
    if (state.registry->video->done() || sys_getAsyncKeyState(sysKey::escape)) {
        if (state.loadingLocked) return;
        freeSystem();
        sys_exitProcess(0);
    }
    if (state.loadingLocked) return;
    state.loadingStepRunning = true;
    state.registry->renderer->ClearBuffer();
    state.registry->renderer->ClearZBuffer();
    state.registry->flick->showDZN(state.loadingMovie, showclock::movieFrame(showclock::now()));
    state.registry->video->showFrame();
    showclock::set(showclock::loadingSeconds(sys_getTickCount() - state.loadingStart));
    state.loadingStepRunning = false;
}

void main_initLoading()
{
    state.loadingLocked = 1;
    state.loadingMovie = loadMovie("loading.dzn");
    state.loadingLocked = 0;
    showclock::set(0.0);
    state.loadingStart = static_cast<float>(sys_getTickCount());
}

void main_initScene1() { state.scene1Movie = loadMovie("scene1.dzn"); }
void main_initScene2() { state.scene2Movie = loadMovie("scene2.dzn"); }
void main_initScene3() { state.scene3Movie = loadMovie("scene3.dzn"); }

// The loading movie stays in the static heap.
void main_freeLoading() { state.loadingLocked = 1; }

double main_scenesLength()
{
    double frames = 0.0;
    for (const designt* movie : {state.scene1Movie, state.scene2Movie, state.scene3Movie})
        if (movie && movie->movies && movie->numMovies > 0 && movie->movies[0]) frames += movie->movies[0]->numFrames;
    return showclock::movieSeconds(frames);
}

void main_scene1() { playScene(&script::statet::scene1Movie, true); }
void main_scene2() { playScene(&script::statet::scene2Movie, true); }

void main_scene3()
{
    playScene(&script::statet::scene3Movie, false);
    if (!state.moved) state.registry->log->addLine("scene3 end!");
}

// The frames are added first: the time of a whole number of movie frames is then rounded once, as a time that
// --start names or the music reaches.
double script::sceneStart(std::int32_t scene)
{
    std::int64_t frames = 0;
    for (std::int32_t i = 1; i < scene; ++i) frames += (state.*sceneMovies[i - 1])->movies[0]->numFrames;
    return showclock::movieSeconds(static_cast<double>(frames));
}

// Scenes 1 and 2 keep a time up to their last frame's end, which is where the next scene begins; scene 3 takes
// every later time.
script::placet script::placeAt(double seconds)
{
    for (std::int32_t scene = 1; scene < 3; ++scene)
        if (seconds < sceneStart(scene + 1)) return {scene, std::max(seconds - sceneStart(scene), 0.0)};
    return {3, seconds - sceneStart(3)};
}

std::int64_t script::hundredths(double seconds) { return std::llround(seconds * 100.0); }

void script::restartShow()
{
    for (designt* script::statet::*movie : sceneMovies) {
        flick::restartPlayback(state.*movie);
        flick::restartObjects(state.*movie);
    }
}

int WinMain(void*, void*, char*, int)
{
    state.params = main_startParams();
    state.params.fileParam = &state.fileParam;
    if (state.options.dataFolder) {
        getInterfaces();
        interfaces.file = file_useFolder(state.options.dataFolder);   // checked by the command line already
        state.registry = startSystem(&state.params);
    } else {
        state.registry = initSystem(&state.params);
    }

    chooseDisplay(&state.params);
    chooseRenderer(&state.params);
    const systemParamst& chosen = state.params;
    state.registry->video->setMode(chosen.width, chosen.height, 32, chosen.fullscreen, chosen.rendererKind);
    state.registry->log->addLine(state.registry->renderer->QueryRenderer());
    state.registry->log->addLine("\n");
    state.registry->video->setCaption("KALINDOR");

    // Watching begins before the show loads, to know the files it reads.
    if (state.options.watch) script::startWatching(state.options.dataFolder);
    main_initLoading();
    main_initScene1();
    main_initScene2();
    main_initScene3();
    main_freeLoading();
    // Reloading while playing (--watch) prepares movies again, which needs the temporary heap.
    if (!state.options.watch) state.registry->tmem->free();

    sys_sleep(1000);
    // The scenes from the chosen music time, and again from the start while looping, as at first.
    for (double start = state.options.startSeconds;; start = 0.0) {
        script::restartShow();
        startMusic(start);
        if (!playScenes(start) || !state.options.loop || state.registry->video->done()) break;
    }

    state.registry->ssab->stopStream(state.soundStream);
    state.registry->vorbis->closeStream(state.musicStream);
    script::stopWatching();
    freeSystem();
    return 0;
}
