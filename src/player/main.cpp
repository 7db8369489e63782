// main.cpp -- the demo script: start up, load while the loading movie plays, then three scenes on the music clock.
#include "player/main.h"

#include "player/main_local.h"

#include <initializer_list>

#include "archive/file.h"

#include "core/log.h"
#include "player/system.h"
#include "memory/memsys.h"
#include "menu/menu.h"
#include "movie/flick.h"
#include "platform/sys.h"
#include "platform/sys_watch.h"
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

constexpr double framesPerSecond = 25.0;   // 2D movies run at 25 frames per second

// The heaps hold the whole show at once. The static heap keeps the four movies' files (the largest a few MiB) with
// their records and decoded bitmaps until the end; the temporary heap takes every bitmap's texture-sized pixels
// during loading and is released before the music starts. Both leave room for a show several times the sample's.
constexpr std::uint32_t staticHeapSize = 40000000;
constexpr std::uint32_t tempHeapSize = 80000000;

// The loading movie runs on the tick count: 25 frames per 700 ms, slower than its 25 frames per second, so that it
// lasts over a longer load. Loading time in "seconds" of the movie clock, that times 25 frames, is ms / 700 * 25.
constexpr double loadingMillisecondsPerSecond = 700.0;

designt* loadMovie(const char* name)
{
    designt* movie = state.registry->flick->loadDZN(name);
    state.registry->flick->prepareDZN(movie);
    return movie;
}

// Plays one movie against the music clock, from `offset` seconds into it (frame 0 as the show runs), until it ends,
// Escape is pressed or the window closes. lastFrameOnly: end only when the movie reports 1 (scenes 1 and 2);
// otherwise on any non-zero result. True when the movie ended, false when the viewer stopped it. The movie is read
// from the state on every frame, so that a reload (--watch) takes over at the same music time.
bool playScene(designt* script::statet::*movie, bool lastFrameOnly, double offset)
{
    const float t0 = static_cast<float>(state.registry->ssab->getStreamTime(state.soundStream) - offset);
    state.registry->time = static_cast<float>(offset);
    if (state.registry->video->done()) return false;
    for (;;) {
        if (sys_getAsyncKeyState(sysKey::escape)) return false;
        if (state.watch) script::watchStep();
        state.registry->renderer->ClearBuffer();
        const auto frame = static_cast<float>(state.registry->time * framesPerSecond);
        const std::int32_t r = state.registry->flick->showDZN(state.*movie, frame);
        if (lastFrameOnly ? r == 1 : r != 0) return true;
        state.registry->video->showFrame();
        state.registry->time = static_cast<float>(state.registry->ssab->getStreamTime(state.soundStream) - t0);
        if (state.registry->video->done()) return false;
    }
}

// A movie's length on the music clock: it reports its end once the frame lies beyond its last one.
double sceneSeconds(const designt* movie) { return movie->movies[0]->numFrames / framesPerSecond; }

// The music, started at `seconds`; a running stream (--loop) is stopped first, and its memory used again unless
// reloaded movies (--watch) lie above it.
void startMusic(double seconds)
{
    if (state.soundStream) {
        state.registry->ssab->stopStream(state.soundStream);
        state.registry->vorbis->closeStream(state.musicStream);
        if (!state.watch) state.registry->mem->freeMemFromPoint();
    }
    if (!state.watch) state.registry->mem->setFreePoint();
    ssab_setStartTime(seconds);   // the seek is a run mode of the sound library, outside its table
    state.musicStream = state.registry->vorbis->initStream("kalindor.ogg");
    state.soundStream = state.registry->ssab->startStream(state.musicStream);
}

// The three scenes from music time `start`: scenes that end before it are skipped, and the one running then begins
// that far into its movie, which catches up on the frames it skipped. True when scene 3 ran to its end.
bool playScenes(double start)
{
    designt* script::statet::*const movies[] = {&script::statet::scene1Movie, &script::statet::scene2Movie,
                                                 &script::statet::scene3Movie};
    double sceneStart = 0.0;
    bool ended = true;
    for (int i = 0; i < 3; ++i) {
        const double length = sceneSeconds(state.*movies[i]);
        if (i < 2 && start > sceneStart + length) {
            sceneStart += length;
            continue;
        }
        const double offset = start > sceneStart ? start - sceneStart : 0.0;
        start = 0.0;
        state.scene = i + 1;
        ended = playScene(movies[i], i < 2, offset) && ended;
        if (i == 2) state.registry->log->addLine("scene3 end!");
    }
    return ended;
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
    state.registry->flick->showDZN(state.loadingMovie, static_cast<float>(state.registry->time * framesPerSecond));
    state.registry->video->showFrame();
    // A product with the reciprocal, as a division would round differently.
    const double elapsed = sys_getTickCount() - state.loadingStart;   // ms
    state.registry->time = static_cast<float>(elapsed * (1.0 / loadingMillisecondsPerSecond));
    state.loadingStepRunning = false;
}

void main_initLoading()
{
    state.loadingLocked = 1;
    state.loadingMovie = loadMovie("loading.dzn");
    state.loadingLocked = 0;
    state.registry->time = 0.0f;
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
    return frames / framesPerSecond;
}

void main_scene1() { playScene(&script::statet::scene1Movie, true, 0.0); }
void main_scene2() { playScene(&script::statet::scene2Movie, true, 0.0); }

void main_scene3()
{
    playScene(&script::statet::scene3Movie, false, 0.0);
    state.registry->log->addLine("scene3 end!");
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

    main_initLoading();
    main_initScene1();
    main_initScene2();
    main_initScene3();
    main_freeLoading();
    // Reloading while playing (--watch) prepares movies again, which needs the temporary heap.
    if (state.options.watch) {
        state.watch = sys_watchFolder(state.options.dataFolder);
        state.nextLook = sys_getRealTime();
    } else {
        state.registry->tmem->free();
    }

    sys_sleep(1000);
    // The scenes run as main_scene1 to main_scene3 do, from the chosen music time, and again from the start while
    // looping.
    for (double start = state.options.startSeconds;; start = 0.0) {
        startMusic(start);
        if (!playScenes(start) || !state.options.loop || state.registry->video->done()) break;
    }

    state.registry->ssab->stopStream(state.soundStream);
    state.registry->vorbis->closeStream(state.musicStream);
    sys_unwatchFolder(state.watch);
    state.watch = nullptr;
    freeSystem();
    return 0;
}
