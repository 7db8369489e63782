// main_local.h -- the script's state, shared with its tests.
#pragma once

#include "core/interfaces.h"
#include "core/main.h"

struct designt;
struct vorbis_streamt;
struct ssab_streamt;

namespace script {

struct statet {
    interfacest* registry;        // from initSystem
    systemParamst params;         // filled here and by the viewer's choice
    std::int32_t fileParam;       // handed to the file module, which ignores it
    designt* loadingMovie;
    designt* scene1Movie;
    designt* scene2Movie;
    designt* scene3Movie;
    vorbis_streamt* musicStream;
    ssab_streamt* soundStream;    // its play position is the show clock
    std::int32_t loadingLocked;   // while set the loading step does nothing
    float loadingStart;           // tick count in ms when the loading movie became ready
    bool loadingStepRunning;      // a texture created while the loading step draws must not start another step
    runOptionst options;
};

extern statet state;

}  // namespace script
