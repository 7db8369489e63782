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

// The script works on its state by the variables' own names.
auto& [registry, params, fileParam, loadingMovie, scene1Movie, scene2Movie, scene3Movie, musicStream, soundStream,
       loadingLocked, loadingStart, loadingStepRunning, options] = script::state;

constexpr double framesPerSecond = 25.0;   // 2D movies run at 25 frames per second

designt* loadMovie(const char* name)
{
    designt* movie = registry->flick->loadDZN(name);
    registry->flick->prepareDZN(movie);
    return movie;
}

// Plays one movie from frame 0 against the music clock until it ends, Escape is pressed or the window closes.
// lastFrameOnly: end only when the movie reports 1 (scenes 1 and 2); otherwise on any non-zero result.
void playScene(designt* movie, bool lastFrameOnly)
{
    const float t0 = static_cast<float>(registry->ssab->getStreamTime(soundStream));
    registry->time = 0.0f;
    if (registry->video->done()) return;
    for (;;) {
        if (sys_getAsyncKeyState(sysKey::escape)) return;
        registry->renderer->ClearBuffer();
        const std::int32_t r = registry->flick->showDZN(movie, static_cast<float>(registry->time * framesPerSecond));
        if (lastFrameOnly ? r == 1 : r != 0) return;
        registry->video->showFrame();
        registry->time = static_cast<float>(registry->ssab->getStreamTime(soundStream) - t0);
        if (registry->video->done()) return;
    }
}

// The viewer's choice of display: in the start-up menu, unless the command line made it.
void chooseDisplay(systemParamst* choice)
{
    if (!options.skipMenu) {
        menu_initMenu(choice);   // the script calls the menu directly: it has no table in the registry
        return;
    }
    choice->rendererKind = rendererOpenGL;
    choice->width = options.width ? options.width : 640;
    choice->height = options.height ? options.height : 480;
    choice->fullscreen = options.fullscreen ? 1 : 0;
}

}  // namespace

void main_setOptions(const runOptionst& chosen) { options = chosen; }

void main_loadingStep()
{
    if (loadingStepRunning) return;
    if (registry->video->done() || sys_getAsyncKeyState(sysKey::escape)) {
        if (loadingLocked) return;
        freeSystem();
        sys_exitProcess(0);
    }
    if (loadingLocked) return;
    loadingStepRunning = true;
    registry->renderer->ClearBuffer();
    registry->renderer->ClearZBuffer();
    registry->flick->showDZN(loadingMovie, static_cast<float>(registry->time * framesPerSecond));
    registry->video->showFrame();
    registry->time = static_cast<float>((sys_getTickCount() - loadingStart) * 0.0014285714285714286);   // ms / 700
    loadingStepRunning = false;
}

void main_initLoading()
{
    loadingLocked = 1;
    loadingMovie = loadMovie("loading.dzn");
    loadingLocked = 0;
    registry->time = 0.0f;
    loadingStart = static_cast<float>(sys_getTickCount());
}

void main_initScene1() { scene1Movie = loadMovie("scene1.dzn"); }
void main_initScene2() { scene2Movie = loadMovie("scene2.dzn"); }
void main_initScene3() { scene3Movie = loadMovie("scene3.dzn"); }

// The loading movie stays in the static heap.
void main_freeLoading() { loadingLocked = 1; }

double main_scenesLength()
{
    double frames = 0.0;
    for (const designt* movie : {scene1Movie, scene2Movie, scene3Movie})
        if (movie && movie->movies && movie->numMovies > 0 && movie->movies[0]) frames += movie->movies[0]->numFrames;
    return frames / framesPerSecond;
}

void main_scene1() { playScene(scene1Movie, true); }
void main_scene2() { playScene(scene2Movie, true); }

void main_scene3()
{
    playScene(scene3Movie, false);
    registry->log->addLine("scene3 end!");
}

int WinMain(void*, void*, char*, int)
{
    params.staticHeapSize = 40000000;
    params.tempHeapSize = 80000000;
    params.fileParam = &fileParam;
    registry = initSystem(&params);

    chooseDisplay(&params);
    registry->video->setMode(params.width, params.height, 32, params.fullscreen, params.rendererKind);
    registry->video->setCaption("KALINDOR");

    main_initLoading();
    main_initScene1();
    main_initScene2();
    main_initScene3();
    main_freeLoading();
    registry->tmem->free();

    sys_sleep(1000);
    musicStream = registry->vorbis->initStream("kalindor.ogg");
    soundStream = registry->ssab->startStream(musicStream);

    main_scene1();
    main_scene2();
    main_scene3();

    registry->ssab->stopStream(soundStream);
    registry->vorbis->closeStream(musicStream);
    freeSystem();
    return 0;
}
