// showclock.cpp -- the show clock and its conversions.
#include "core/showclock.h"

#include "core/interfaces.h"

void showclock::set(double seconds) { interfaces.time = static_cast<float>(seconds); }

float showclock::now() { return interfaces.time; }

float showclock::movieFrame(double seconds) { return static_cast<float>(seconds * movieFramesPerSecond); }

double showclock::movieSeconds(double frames) { return frames / movieFramesPerSecond; }

float showclock::sceneFrames(float seconds) { return seconds * sceneFramesPerSecond; }

// A product with the reciprocal, as a division would round differently.
double showclock::loadingSeconds(double elapsedMs) { return elapsedMs * (1.0 / loadingMillisecondsPerSecond); }
