// system.cpp -- the module registry, and the start-up and shut-down of the whole system.
#include "player/system.h"

#include "archive/file.h"
#include "clip/dv.h"
#include "core/error.h"
#include "core/log.h"
#include "crash/disasm.h"
#include "image/image.h"
#include "math/math.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "movie/flick.h"
#include "player/main.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "sound/vorbis.h"
#include "video/video.h"


namespace {
// The initial size of the malloc emulation's heap, which serves the JPEG decoder: a growable heap (no maximum), so
// the figure only says how much is reserved up front.
constexpr std::uint32_t mallocHeapSize = 0x1000000;
}  // namespace

void getInterfaces()
{
    interfaces.mem = mem_getInterface();
    interfaces.dv = dv_getInterface();
    interfaces.file = file_getInterface();
    interfaces.image = image_getInterface();
    interfaces.video = video_getInterface();
    interfaces.malloc = malloc_getInterface();
    interfaces.flick = flick_getInterface();
    interfaces.log = log_getInterface();
    interfaces.ssab = ssab_getInterface();
    interfaces.vorbis = vorbis_getInterface();
    interfaces.math = math_getInterface();
    interfaces.tmem = tmem_getInterface();
}

// Each module reports its own failures; a module that cannot start ends the process with a fatal report.
// The file module and the sound library start only where this build has them.
interfacest* initSystem(systemParamst* params)
{
    getInterfaces();
    return startSystem(params);
}

interfacest* startSystem(systemParamst* params)
{
    disasm_init();
    return startModules(params);
}

interfacest* startModules(systemParamst* params)
{
    error_setShutdown(freeSystem);
    renderer_setLoadingStep(main_loadingStep);
    interfaces.log->initSystem("demosystem.log");
    interfaces.mem->init(params->staticHeapSize);
    interfaces.tmem->init(params->tempHeapSize);
    interfaces.malloc->initSystem(mallocHeapSize);
    if (interfaces.file) interfaces.file->initSystem(params->fileParam);
    interfaces.video->initSystem();
    if (interfaces.ssab) interfaces.ssab->initSystem();
    return &interfaces;
}

// The temporary heap is released by the script, and the file and log modules stay until the process ends. The
// clip module has nothing to start: its decoder instances open with each clip.
void freeSystem()
{
    if (interfaces.ssab) interfaces.ssab->freeSystem();
    if (interfaces.video) interfaces.video->freeSystem();
    if (interfaces.dv) interfaces.dv->freeSystem();   // decoder instances live outside the arenas
    if (interfaces.malloc) interfaces.malloc->freeSystem();
    if (interfaces.mem) interfaces.mem->free();
    disasm_free();
}
