// ssab.h -- sound output: plays a music stream; its play position is the show's clock.
#pragma once

#include <cstdint>

struct vorbis_streamt;
struct ssab_streamt;

struct ssabt {
    void (*initSystem)();
    std::int32_t (*freeSystem)();
    ssab_streamt* (*startStream)(vorbis_streamt* music);   // a new stream, already playing
    void (*stopStream)(ssab_streamt* stream);
    double (*getStreamTime)(ssab_streamt* stream);         // seconds played since the start
    void (*setStreamTime)(ssab_streamt* stream, std::uint32_t blocks);
};

ssabt* ssab_getInterface();

// Run modes, set before the system starts.
// --silent: never open a sound device; the music is timed by the system clock as if it played.
void ssab_setSilentOutput(bool silent);
// --start: the next stream started begins `seconds` into its music, and its time counts from there.
void ssab_setStartTime(double seconds);
// Recording runs: streams play into the recorder instead of an output. ssab_takeRecordedOutput hands over the next
// frames of the stream started last (silence while none plays, and after the music ends), and that stream's time
// is exactly the frames taken, the silence after the music included; ssab_recordedStreamTime is it, or -1 before
// the music starts.
void ssab_setRecordedOutput(bool recorded);
void ssab_takeRecordedOutput(std::int16_t* output, std::int32_t frames);
double ssab_recordedStreamTime();

// The player's transport keys, between startStream and stopStream: the music moves to `seconds` (to the frame) and
// the clock restarts there; the stream plays on from there when `playing`, else it waits there with its clock
// held (paused) until the next call. Not for recording runs, whose time is the frames taken.
void ssab_seekStream(ssab_streamt* stream, double seconds, bool playing);
