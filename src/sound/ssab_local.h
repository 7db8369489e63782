// ssab_local.h -- the sound stream record, its clock and the callback core, shared by the ssab module's files
// and its tests.
#pragma once

#include <cstdint>

#include "sound/ssab.h"
#include "sound/vorbis.h"

namespace ssab {

inline constexpr double sampleRate = 44100.0;      // frames per second of the output and of the music
inline constexpr std::int32_t deviceFrames = 0x2000;   // frames per device buffer, about 0.19 s

// The show clock: the music frames the output has played. The callback records, for every buffer it fills, when
// the frames handed over before that buffer will have reached the output; the main thread extrapolates from that
// in real time, never beyond the frames handed over (until the music has ended) and never backwards. Once the
// music has ended the clock goes on in real time from its last frame, so a show longer than its music plays on. Times are seconds on one monotonic time
// base: systemTime() for a real device and for our silent output, the caller's for a simulated clock.
struct clockt {
    double origin;               // when frame 0 reached (or would reach) the output; +inf before the first buffer
    std::int64_t framesHanded;   // music frames handed to the output since the start (silence is not counted)
    std::int32_t ended;          // non-zero once the music is used up: the clock is no longer held to framesHanded
    double shown;                // main thread only: the latest position read, in frames
};

struct silentOutputt;

}  // namespace ssab

// One playing stream, in the static heap; never released.
struct ssab_streamt {
    std::int32_t framesLeft;                       // frames decoded into buffer and not yet handed over
    std::int32_t readPos;                          // index, in frames, of the next frame of buffer to hand out
    std::int16_t buffer[vorbisBlockFrames * 2];    // the current decoded block, stereo; getBlock writes it from its start
    void* paStream;                                // PortAudio's stream; null when it is closed or never opened
    vorbis_streamt* vorbisStream;                  // the music the callback pulls from (not owned)
    ssab::clockt clock;                            // written by the callback, read by getStreamTime
    ssab::silentOutputt* silent;                   // our own output thread when no device plays the stream
    double outputLatency;                          // seconds PortAudio queues before the output, where its callback
                                                   // gives no output time
};

void ssab_initSystem();
std::int32_t ssab_freeSystem();
ssab_streamt* ssab_startStream(vorbis_streamt* vorbisStream);
void ssab_stopStream(ssab_streamt* sStream);
double ssab_getStreamTime(ssab_streamt* sStream);
void ssab_setStreamTime(ssab_streamt* sStream, std::uint32_t blocks);

namespace ssab {

// The callback's work for one output buffer of `frames` stereo frames: copy what is buffered, decode more blocks
// as needed, and record on the clock that the frames handed over before this buffer reach the output `queued`
// seconds after `now`. Returns 0 to go on, 1 when the music is used up (the rest of output is then silence).
// PortAudio's callback, our silent output thread and a simulated clock all run this.
int pull(ssab_streamt* stream, std::int16_t* output, std::int32_t frames, double now, double queued);

// --- The clock (ssab_clock.cpp) ---
// The main thread resets, reads and stops it; the output's thread records each buffer it fills.
void clockReset(clockt& clock);
double clockRead(clockt& clock, double now);   // seconds played at `now`
void clockStop(clockt& clock, double now);     // the output stopped at `now`: the clock stays where it is then
void clockSkip(clockt& clock, std::int64_t frames);   // before the output starts: as if frames had been played
double systemTime();                           // seconds on a monotonic clock
// The output's thread only.
bool clockEnded(clockt& clock);                // the music is used up
// The frames handed over so far reach the output at heardAt; returns how many there are.
std::int64_t clockBufferStart(clockt& clock, double heardAt);
// After the buffer: framesHanded in all, and whether the music ended with it.
void clockBufferEnd(clockt& clock, std::int64_t framesHanded, bool musicEnded);

// Registers the calling thread with the crash reporter as "Sound Thread" on its first call; the thread leaves the
// reporter's list again when it ends.
void registerSoundThread();

}  // namespace ssab
