// session.h -- the engine started off-screen for a tool: the player's start-up, drawing frames to read back.
//
// A session is what `quaver dzn render` (and the scene and clip renderers) play media through: the player's own
// start-up, with the same heaps and log, but without sound, with its files served from memory or a folder instead
// of the archive, with the loading step locked (uploading textures draws nothing), and with the chosen renderer on
// an off-screen surface of the chosen size. Between session_start and session_stop the tool reaches the engine
// through `interfaces` (core/interfaces.h) as the script does, and draws each frame between session_beginFrame and
// session_endFrame:
//
//   const sessionFilet files[] = {{"movie.dzn", bytes.data(), bytes.size()}};
//   sessionSettingst settings = {.width = 640, .height = 480, .rendererKind = rendererOpenGL, .files = files};
//   if (!session_start(&settings, problem, sizeof problem)) ...
//   designt* design = interfaces.flick->loadDZN("movie.dzn");
//   interfaces.flick->prepareDZN(design);
//   session_beginFrame();
//   interfaces.flick->showDZN(design, 12.5f);
//   session_endFrame(rgba.data());   // width x height x 4 bytes, top row first
//   session_stop();
//
// One session at a time per process; a fatal error inside the engine ends the process as it ends the player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct sessionFilet {
    const char* name;            // as the engine asks for it ("movie.dzn", "menu\nav_1.tga"); letters and slashes fold
    const std::uint8_t* data;    // copied at session_start
    std::size_t size;
};

struct sessionSettingst {
    std::int32_t width;          // the off-screen surface, 16 to 4096 each way; 0 opens no display, and the caller
    std::int32_t height;         // puts a renderer table of its own in the registry
    std::int32_t rendererKind;   // video.h: rendererOpenGL (32); rendererDirect3D (16) where that renderer is built
    std::span<const sessionFilet> files;   // served by name,
    const char* folder;          // and, when not null, every other name is read from this folder (backslashes as folders)
    bool withoutCrashReporter = false;   // leave faults to whatever handles them already (a sanitizer, a fuzzer)
};

// Starts the engine. False, with a one-line description, when a file is larger than the engine loads a file into
// or the off-screen display does not open.
[[nodiscard]] bool session_start(const sessionSettingst* settings, char* problem, std::size_t problemSize);

// Clears the colour buffer for the next frame, as the player does before each frame of a scene.
void session_beginFrame();

// Reads the frame drawn since session_beginFrame into rgba (width x height pixels of red, green, blue, 255; top
// row first), then presents it.
void session_endFrame(std::uint8_t* rgba);

// Stops the engine the way the player does, the temporary heap included. Safe when session_start never ran.
void session_stop();
