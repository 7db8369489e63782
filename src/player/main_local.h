// main_local.h -- the script's state, shared with its tests.
#pragma once

#include "core/interfaces.h"
#include "player/main.h"

struct designt;
struct vorbis_streamt;
struct ssab_streamt;
struct sys_watcht;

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
    std::int32_t scene;           // 0 while loading, else the scene playing
    sys_watcht* watch;            // the data folder's watch (--watch), or null
    double nextLook;              // real time of the watch's next look at the folder
    double sceneOffset;           // seconds into its movie the next scene begins at (a later --start)
    bool stopped;                 // the viewer ended a scene (Escape, or the window closed)
};

extern statet state;

// The movie each of the show's files holds: loading, scene 1, 2, 3 (--watch replaces them).
struct movieFilet {
    const char* name;
    designt* statet::*movie;
};
inline constexpr movieFilet movieFiles[] = {
    {"loading.dzn", &statet::loadingMovie},
    {"scene1.dzn", &statet::scene1Movie},
    {"scene2.dzn", &statet::scene2Movie},
    {"scene3.dzn", &statet::scene3Movie},
};

// --watch: looks at the data folder a few times a second; reloads the movies whose files (or whose scenes, clips or
// pictures) changed and that pass their check, and reports the ones that do not, which keep playing as they were.
// Watching starts once the show has loaded, and its reloads' memory goes when it stops.
void startWatching(const char* folder);
void watchStep();
void stopWatching();

}  // namespace script
