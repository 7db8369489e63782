// sys_process.cpp -- time, keys, message boxes and process exit.
#include "platform/sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys_local.h"
#include "platform/sys_native.h"

namespace sys {
// Supplies the clock, sleep, message boxes and process exit, letting an installed tick or sleep
// source replace the system's own. The state defined here is shared with the window code, which
// sets videoStarted once SDL's video is up; the message box then judges the display by SDL's
// driver instead of the environment.
platformt state;
}

namespace {

std::uint32_t (*tickSource)();

}  // namespace

void sys_setTickSource(std::uint32_t (*source)()) { tickSource = source; }

// Counted from the first call, so that tick counts held in 32-bit floats keep millisecond precision for hours.
std::uint32_t sys_getTickCount()
{
    if (tickSource) return tickSource();
    static const std::uint64_t start = sys::monotonicMilliseconds();
    // The 64-bit difference is cut to 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<std::uint32_t>(sys::monotonicMilliseconds() - start);
}

void sys_setSleepSource(void (*sleep)(std::uint32_t milliseconds)) { sys::state.sleepSource = sleep; }
void sys_setPresentHook(void (*hook)()) { sys::state.presentHook = hook; }

void sys_sleep(std::uint32_t milliseconds)
{
    if (sys::state.sleepSource) {
        sys::state.sleepSource(milliseconds);
        return;
    }
    sys::sleepMilliseconds(milliseconds);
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
    return sys::displayNamed();
}

}  // namespace

void sys_messageBox(const char* text, const char* caption)
{
    const std::size_t length = std::strlen(text);
    // Written before the display test, so headless runs still get the text; the length test keeps
    // an empty text from indexing before its start.
    std::fprintf(stderr, "%s: %s%s", caption, text, length && text[length - 1] == '\n' ? "" : "\n");
    std::fflush(stderr);
    if (!displayAvailable()) return;
    sys::showMessageBox(text, caption);
}

void sys_exitProcess(int status) { std::exit(status); }
