// main_local.h -- the script's state, shared with its tests.
#pragma once

#include "core/interfaces.h"
#include "player/main.h"

struct designt;
struct vorbis_streamt;
struct ssab_streamt;
struct sys_watcht;

namespace script {

// A place in the show: a scene (1 to 3) and seconds into its movie.
struct placet {
    std::int32_t scene;
    double sceneTime;
};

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
    bool stopped;                 // the viewer ended the show (Escape, or the window closed): no scene plays on
    bool paused;                  // the transport keys hold the show: the music waits, the picture stays
    bool moved;                   // the transport keys moved the show: the scene playing returned, the show goes on
    placet to;                    // at this place after a move (scene 4: past the end)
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
// Watching starts before the show loads, so that it knows the files the show reads (a picture or clip it reads that
// fails its check holds back every whole load until it passes), and its reloads' memory goes when it stops.
void startWatching(const char* folder);
void watchStep();
void stopWatching();

// --- Where the show is ---
// The music time a scene begins at: the lengths of the scenes before it, each to its last frame's end.
double sceneStart(std::int32_t scene);
// The place a music time falls in, as --start takes it: a time before a scene's end is in that scene (its end is the
// next scene's start), scene 3 takes every later one, and a time before the show is the start of scene 1.
placet placeAt(double seconds);
// A music time in whole hundredths of a second, rounded to the nearest, as the overlay, the title and the log write
// it: --start takes the time written back to the very music frame when the place lies on a hundredth, as every
// movie frame does.
std::int64_t hundredths(double seconds);
// Every scene movie and its video and scene objects as before their first drawing: a scene begun next catches up
// from its first frame, as a run started there does.
void restartShow();

// --- Transport keys, for runs with a window ---
// Takes the keys pressed since the last frame: Space pauses and goes on, Left and Right seek a second (Shift: ten),
// comma and period step a movie frame while paused, Home and 1 to 3 go to a scene's start, T switches the overlay.
// True when they moved the show: the music is there, state.to says where the scenes go on, state.paused whether
// they play. Every press is taken, in order, and each that moved or paused the show has its line in the log.
bool transportStep();

// --- The overlay ---
// Switched by T, off at first: the music time, the scene, its movie frame and the frames per second of the last
// second, in a corner of the picture drawn so far and in the window's title. Counts the frame either way.
void overlayStep();
void switchOverlay();

}  // namespace script
