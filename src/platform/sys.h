// sys.h -- process services: time, keys, message boxes, text formatting, exit.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The keys the player acts on: Escape ends the show; the others are its transport keys.
enum class sysKey { escape, space, left, right, comma, period, home, digit1, digit2, digit3, t };

// One press of a key, with Shift held or not.
struct sysKeyPresst {
    sysKey key;
    bool shift;
};

// Milliseconds since the first call; wraps after 49 days.
std::uint32_t sys_getTickCount();
void sys_sleep(std::uint32_t milliseconds);
double sys_getRealTime();   // wall-clock seconds on a monotonic clock; never simulated
double sys_peakMemoryMiB();  // the most memory the process has held at once (resident set), in MiB

// Recording runs simulate time: sleeps go to this function instead of waiting (null: real sleeps again).
void sys_setSleepSource(void (*sleep)(std::uint32_t milliseconds));

// Called with every finished frame just before it is presented, while its pixels can still be read back.
void sys_setPresentHook(void (*hook)());
// Tests and scripted runs replace the tick counter with their own clock; null puts the real one back.
void sys_setTickSource(std::uint32_t (*source)());

// Non-zero when the key is down now or was pressed since the previous query of the same key. Escape only.
int sys_getAsyncKeyState(sysKey key);
// The oldest press of a sysKey other than Escape not taken yet (a held key repeats as the keyboard repeats it);
// false when there is none. Every press is kept until it is taken, however many come before (while the show loads,
// nobody takes them).
bool sys_takeKeyPress(sysKeyPresst* press);

// Writes "caption: text" to standard error and, where a display can show it, opens a modal box with an OK button.
void sys_messageBox(const char* text, const char* caption);

// Headless runs (tests, capture, or SDL_VIDEODRIVER=offscreen) draw off-screen and never block on a message box.
// Without a display and not headless, opening a window fails with a message on standard error.
void sys_setHeadless(bool headless);
bool sys_isHeadless();

// wvsprintf-style formatting: %d %i %u %x %X %c %s and %% with the flags '-', '#' and '0', a width, a precision and
// the size prefixes 'h', 'l' and 'll' (64 bits on every system); no floating point. Writes at most size - 1
// characters and a terminating zero; returns the number of characters written.
int sys_formatv(char* buffer, std::size_t size, const char* format, std::va_list args);
[[gnu::format(printf, 3, 4)]] int sys_format(char* buffer, std::size_t size, const char* format, ...);

[[noreturn]] void sys_exitProcess(int status);

// Feeds a key event through the same path as the keyboard's (tests and scripted runs).
void sys_injectKey(sysKey key, bool down, bool shift = false);
