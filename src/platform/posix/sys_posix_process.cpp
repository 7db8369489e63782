// sys_posix_process.cpp -- the process's clocks, sleeps, memory figure and message boxes on POSIX and X11 or Wayland.
#include "platform/sys.h"

#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

#include "platform/sys_native.h"

// Wraps system and SDL calls for time, sleeping, peak memory, display detection and error boxes;
// both clock readings come from CLOCK_MONOTONIC, so they share one time base.
std::uint64_t sys::monotonicMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void sys::sleepMilliseconds(std::uint32_t milliseconds)
{
    // 2500 ms becomes 2 s and 500000000 ns; the remainder keeps the nanoseconds below one second,
    // as nanosleep requires.
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in wait, so the next round sleeps only the
    // rest.
    while (nanosleep(&wait, &wait) != 0) {
    }
}

double sys_getRealTime()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double sys_peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

// A variable that is set but empty still counts.
bool sys::displayNamed() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

const char* sys::headlessVideoDriver() { return "offscreen"; }   // EGL with Mesa's software rasteriser

void sys::showMessageBox(const char* text, const char* caption)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}
