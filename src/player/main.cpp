// main.cpp -- the demo script: start up, load while the loading movie plays, then three scenes on the music clock.
#include "player/main.h"

#include "player/main_local.h"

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

designt* loadMovie(const char* name)
{
    designt* movie = state.registry->flick->loadDZN(name);
    state.registry->flick->prepareDZN(movie);
    return movie;
}

// Plays one movie against the music clock, from state.sceneOffset seconds into it (frame 0 as the show runs), until
// it ends, Escape is pressed or the window closes; the viewer stopping it sets state.stopped. lastFrameOnly: end only
// when the movie reports 1 (scenes 1 and 2); otherwise on any non-zero result. The movie is read from the state on
// every frame, so that a reload (--watch) takes over at the same music time.
void playScene(designt* script::statet::*movie, bool lastFrameOnly)
{
    const double offset = state.sceneOffset;
    state.sceneOffset = 0.0;
    const float t0 = static_cast<float>(state.registry->ssab->getStreamTime(state.soundStream) - offset);
    showclock::set(offset);
    if (state.registry->video->done()) {
        state.stopped = true;
        return;
    }
    for (;;) {
        if (sys_getAsyncKeyState(sysKey::escape)) break;
        if (state.watch) script::watchStep();
        state.registry->renderer->ClearBuffer();
        const std::int32_t r = state.registry->flick->showDZN(state.*movie, showclock::movieFrame(showclock::now()));
        if (lastFrameOnly ? r == 1 : r != 0) return;
        state.registry->video->showFrame();
        showclock::set(state.registry->ssab->getStreamTime(state.soundStream) - t0);
        if (state.registry->video->done()) break;
    }
    state.stopped = true;
}

// A movie's length on the music clock: it reports its end once the frame lies beyond its last one.
double sceneSeconds(const designt* movie) { return showclock::movieSeconds(movie->movies[0]->numFrames); }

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
// that far into its movie, which catches up on the frames it skipped. True when scene 3 ran to its end.
bool playScenes(double start)
{
    constexpr struct {
        designt* script::statet::*movie;
        void (*play)();
    } scenes[] = {{&script::statet::scene1Movie, main_scene1}, {&script::statet::scene2Movie, main_scene2},
                  {&script::statet::scene3Movie, main_scene3}};
    double sceneStart = 0.0;
    state.stopped = false;
    for (int i = 0; i < 3; ++i) {
        const double length = sceneSeconds(state.*scenes[i].movie);
        if (i < 2 && start > sceneStart + length) {
            sceneStart += length;
            continue;
        }
        state.sceneOffset = start > sceneStart ? start - sceneStart : 0.0;
        start = 0.0;
        state.scene = i + 1;
        scenes[i].play();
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
    if (state.options.watch) script::startWatching(state.options.dataFolder);
    else state.registry->tmem->free();

    sys_sleep(1000);
    // The scenes from the chosen music time, and again from the start while looping.
    for (double start = state.options.startSeconds;; start = 0.0) {
        startMusic(start);
        if (!playScenes(start) || !state.options.loop || state.registry->video->done()) break;
    }

    state.registry->ssab->stopStream(state.soundStream);
    state.registry->vorbis->closeStream(state.musicStream);
    script::stopWatching();
    freeSystem();
    return 0;
}
