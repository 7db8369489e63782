// main.cpp -- the demo script: start up, load while the loading movie plays, then three scenes on the music clock.
#include "core/main.h"

#include "core/main_local.h"

#include <initializer_list>

#include "core/log.h"
#include "core/system.h"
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

// Plays one movie from frame 0 against the music clock until it ends, Escape is pressed or the window closes.
// lastFrameOnly: end only when the movie reports 1 (scenes 1 and 2); otherwise on any non-zero result.
void playScene(designt* movie, bool lastFrameOnly)
{
    const float t0 = static_cast<float>(state.registry->ssab->getStreamTime(state.soundStream));
    state.registry->time = 0.0f;
    if (state.registry->video->done()) return;
    for (;;) {
        if (sys_getAsyncKeyState(sysKey::escape)) return;
        state.registry->renderer->ClearBuffer();
        const auto frame = static_cast<float>(state.registry->time * framesPerSecond);
        const std::int32_t r = state.registry->flick->showDZN(movie, frame);
        if (lastFrameOnly ? r == 1 : r != 0) return;
        state.registry->video->showFrame();
        state.registry->time = static_cast<float>(state.registry->ssab->getStreamTime(state.soundStream) - t0);
        if (state.registry->video->done()) return;
    }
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

void main_scene1() { playScene(state.scene1Movie, true); }
void main_scene2() { playScene(state.scene2Movie, true); }

void main_scene3()
{
    playScene(state.scene3Movie, false);
    state.registry->log->addLine("scene3 end!");
}

int WinMain(void*, void*, char*, int)
{
    state.params = main_startParams();
    state.params.fileParam = &state.fileParam;
    state.registry = initSystem(&state.params);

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
    state.registry->tmem->free();

    sys_sleep(1000);
    state.musicStream = state.registry->vorbis->initStream("kalindor.ogg");
    state.soundStream = state.registry->ssab->startStream(state.musicStream);

    main_scene1();
    main_scene2();
    main_scene3();

    state.registry->ssab->stopStream(state.soundStream);
    state.registry->vorbis->closeStream(state.musicStream);
    freeSystem();
    return 0;
}
