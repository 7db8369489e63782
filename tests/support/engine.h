// engine.h -- the engine as tests, fuzz targets and benchmarks start it: the player's own start-up through the
// off-screen session, with the player's heaps, files served from memory (files()) or from a folder, and where asked
// an off-screen display, or a stand-in renderer or log.
//
//   testing_support::startEngine({.renderer = recordingRenderer()});   // no display: this table draws
//   testing_support::files()["test.dzn"] = bytes;
//   ... interfaces.flick->loadDZN("test.dzn") ...
//   testing_support::stopEngine();
//
// The crash reporter stays out: faults belong to the sanitizers, the fuzzers and the test framework.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/file.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "player/session.h"
#include "render/renderer.h"
#include "support/memory_files.h"
#include "video/video.h"

namespace testing_support {

struct enginet {
    std::int32_t width = 0, height = 0;          // an off-screen display of this size; 0: none
    std::int32_t rendererKind = rendererOpenGL;  // the renderer drawing on the display
    renderert* renderer = nullptr;               // without a display: the table that stands in for the renderer
    logt* log = nullptr;                         // replaces the player's silent log
    filet* files = nullptr;                      // replaces the memory files
    const char* folder = nullptr;                // serves the engine's files from this folder instead of memory
};

// Starts the engine, or ends the process with the reason when it cannot.
inline void startEngine(const enginet& engine = {})
{
    const sessionSettingst settings = {.width = engine.width, .height = engine.height, .rendererKind = engine.rendererKind,
                                       .files = {}, .folder = engine.folder, .withoutCrashReporter = true};
    char problem[200];
    if (!session_start(&settings, problem, sizeof problem)) {
        std::fprintf(stderr, "the engine did not start: %s\n", problem);
        std::exit(1);
    }
    if (!engine.folder) interfaces.file = engine.files ? engine.files : &memoryFiles;
    if (engine.renderer) interfaces.renderer = engine.renderer;
    if (engine.log) interfaces.log = engine.log;
    files().clear();
}

// Stops it as the player does; safe when it never started.
inline void stopEngine()
{
    interfaces.renderer = nullptr;   // a stand-in is not the display's to close
    session_stop();
}

}  // namespace testing_support
