// ssab_clock.cpp -- the show clock: the music frames the output has played, written by the thread that feeds the
// output and read by the main thread.
//
// Only this file touches the clock's shared fields, and always through atomic references: the output's thread
// stores when the frames handed so far reach the output and how many there are, the main thread extrapolates.
#include "sound/ssab_local.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace {

using ssab::sampleRate;

std::atomic_ref<double> origin(ssab::clockt& clock) { return std::atomic_ref<double>(clock.origin); }
std::atomic_ref<std::int64_t> handed(ssab::clockt& clock) { return std::atomic_ref<std::int64_t>(clock.framesHanded); }
std::atomic_ref<std::int32_t> ended(ssab::clockt& clock) { return std::atomic_ref<std::int32_t>(clock.ended); }

}  // namespace

double ssab::systemTime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ssab::clockReset(clockt& clock)
{
    ended(clock).store(0, std::memory_order_relaxed);
    handed(clock).store(0, std::memory_order_relaxed);
    origin(clock).store(std::numeric_limits<double>::infinity(), std::memory_order_release);
    clock.shown = 0.0;
}

// A reader may see a new origin with the old frame count or the other way round; either gives a position the
// output has reached, never one ahead of it. The end is marked after the last origin and count are stored, so a
// reader that sees it also sees them.
double ssab::clockRead(clockt& clock, double now)
{
    const bool musicEnded = ended(clock).load(std::memory_order_acquire) != 0;
    const double limit = musicEnded ? std::numeric_limits<double>::infinity()
                                    : static_cast<double>(handed(clock).load(std::memory_order_acquire));
    const double played = std::clamp((now - origin(clock).load(std::memory_order_acquire)) * sampleRate, 0.0, limit);
    clock.shown = std::max(clock.shown, played);
    return clock.shown / sampleRate;
}

// Frames handed over but not yet heard when the output stops are dropped from the count; after the music's end
// the clock stops running on.
void ssab::clockStop(clockt& clock, double now)
{
    clockRead(clock, now);
    const auto heard = static_cast<std::int64_t>(clock.shown);
    if (heard < handed(clock).load(std::memory_order_relaxed)) handed(clock).store(heard, std::memory_order_release);
    ended(clock).store(0, std::memory_order_release);
}

void ssab::clockSkip(clockt& clock, std::int64_t frames)
{
    handed(clock).store(frames, std::memory_order_release);
    clock.shown = static_cast<double>(frames);
}

bool ssab::clockEnded(clockt& clock) { return ended(clock).load(std::memory_order_relaxed) != 0; }

std::int64_t ssab::clockBufferStart(clockt& clock, double heardAt)
{
    const std::int64_t before = handed(clock).load(std::memory_order_relaxed);
    origin(clock).store(heardAt - static_cast<double>(before) / sampleRate, std::memory_order_release);
    return before;
}

void ssab::clockBufferEnd(clockt& clock, std::int64_t framesHanded, bool musicEnded)
{
    handed(clock).store(framesHanded, std::memory_order_release);
    if (musicEnded) ended(clock).store(1, std::memory_order_release);
}
