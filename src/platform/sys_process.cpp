// sys_process.cpp -- time, keys, message boxes and process exit.
#include "platform/sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/resource.h>

#include "platform/sys_local.h"

namespace sys {
platformt state;
}

namespace {

std::uint64_t monotonicMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint32_t (*tickSource)();

}  // namespace

void sys_setTickSource(std::uint32_t (*source)()) { tickSource = source; }

// Counted from the first call, so that tick counts held in 32-bit floats keep millisecond precision for hours.
std::uint32_t sys_getTickCount()
{
    if (tickSource) return tickSource();
    static const std::uint64_t start = monotonicMilliseconds();
    return static_cast<std::uint32_t>(monotonicMilliseconds() - start);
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

void sys_setSleepSource(void (*sleep)(std::uint32_t milliseconds)) { sys::state.sleepSource = sleep; }
void sys_setPresentHook(void (*hook)()) { sys::state.presentHook = hook; }

void sys_sleep(std::uint32_t milliseconds)
{
    if (sys::state.sleepSource) {
        sys::state.sleepSource(milliseconds);
        return;
    }
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

void sys_setHeadless(bool headless) { sys::state.headless = headless; }

bool sys_isHeadless()
{
    if (sys::state.headless) return true;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

namespace {

bool displayAvailable()
{
    if (sys_isHeadless()) return false;
    if (sys::state.videoStarted) return !sys::offscreenDriver();
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

void sys_messageBox(const char* text, const char* caption)
{
    const std::size_t length = std::strlen(text);
    std::fprintf(stderr, "%s: %s%s", caption, text, length && text[length - 1] == '\n' ? "" : "\n");
    std::fflush(stderr);
    if (!displayAvailable()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

void sys_exitProcess(int status) { std::exit(status); }
