// main.h -- the demo script: the show's running order and its time base.
#pragma once

#include <cstdint>

// The program's entry point after the command line was read. Runs the whole show; returns its exit status.
int WinMain(void* instance, void* prevInstance, char* cmdLine, int showCmd);

// Draws and presents one frame of the loading movie, or does nothing while loading is locked or when called from
// inside itself. The OpenGL renderer calls it for every texture it creates. Escape or a closed window during loading
// ends the process with status 0.
void main_loadingStep();

// The show's steps, in the order WinMain runs them: the loading movie, the three scene movies loaded and prepared
// while it plays, the loading movie locked again; then each scene played on the music clock until its movie ends or
// the viewer stops it (a scene the show starts inside, --start, begins that far into its movie).
void main_initLoading();
void main_initScene1();
void main_initScene2();
void main_initScene3();
void main_freeLoading();
void main_scene1();
void main_scene2();
void main_scene3();

// Seconds the three scene movies last together (their main timelines at 25 frames per second); 0 for movies not
// loaded yet. A recording uses it to tell a show that runs on far past its end.
double main_scenesLength();

// How the show is put on the display: the viewer chooses in the start-up menu unless the command line chose.
struct runOptionst {
    bool fullscreen;      // full screen at 640 x 480; a window otherwise
    bool skipMenu;        // the command line chose; the menu is not shown
    std::int32_t width;   // the window's size when the command line chose (0: 640 x 480)
    std::int32_t height;
    std::int32_t rendererKind;   // 32 OpenGL, 16 Direct3D 8; 0: the kind the display choice brings (OpenGL)
    const char* dataFolder;      // play from this folder instead of the appended archive; null: the archive
    double startSeconds;         // the music time the show begins at (0: the start of scene 1)
    bool loop;                   // start again after scene 3 instead of ending
    bool watch;                  // reload changed files of dataFolder while playing
};

void main_setOptions(const runOptionst& options);

// What the show is doing: 0 while it starts and loads, 1 to 3 while that scene plays. For run modes that measure.
int main_sceneNumber();

// The start-up parameters the show starts its modules with: the heap sizes (the display is chosen afterwards).
struct systemParamst;
systemParamst main_startParams();
