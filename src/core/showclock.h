// showclock.h -- the show clock: the one writer of interfaces.time, and the frame counts every module takes from it.
//
// The clock is in seconds: the loading time while the show loads, then the scene's time on the music. Movies count
// 25 frames a second of it, 3D scenes and video clips 30, and the loading animation runs on a slowed clock of
// elapsed milliseconds / 700.
#pragma once

namespace showclock {

inline constexpr double movieFramesPerSecond = 25.0;
inline constexpr float sceneFramesPerSecond = 30.0f;
inline constexpr double loadingMillisecondsPerSecond = 700.0;

// Sets interfaces.time, stored as a 32-bit float; the script on every frame, tools and tests before they draw.
void set(double seconds);
float now();

// The movie frame at `seconds`, computed in double precision and handed on as the 32-bit frame movies take.
float movieFrame(double seconds);
// Seconds that `frames` movie frames last: a movie's length, or the clock that shows a chosen frame.
double movieSeconds(double frames);
// Frames of a scene or a clip in `seconds` of show time, in 32-bit arithmetic as the engine counts them.
float sceneFrames(float seconds);
// The loading animation's clock after `elapsedMs` milliseconds of real time.
double loadingSeconds(double elapsedMs);

}  // namespace showclock
