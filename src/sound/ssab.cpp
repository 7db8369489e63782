// ssab.cpp -- the sound output: plays the music through PortAudio's default output; its play position is the
// show's clock.
//
// The callback pulls decoded blocks from the music stream on the sound library's thread. Where the machine has no
// sound output (or the device cannot be opened) the same callback code runs on a thread of ours that hands the
// blocks to nowhere in real time, so the show still plays in step, silently.
#include "sound/ssab.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "crash/disasm.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "sound/ssab_local.h"

namespace ssab {

// Our stand-in for a device: a thread that runs the callback once per device buffer, on schedule.
struct silentOutputt {
    ssab_streamt* stream;
    std::thread thread;
    std::mutex lock;               // guards stop
    std::condition_variable wake;
    bool stop;
    silentOutputt* next;           // the list of running silent outputs
};

}  // namespace ssab

namespace {

constexpr double SAMPLE_RATE = ssab::sampleRate;   // the name the checked open call spells

// Module state: touched by the main thread only.
struct {
    bool deviceReady;                     // PortAudio started and has a default output device
    ssab::silentOutputt* silentOutputs;   // running silent outputs, stopped at the latest by freeSystem
    bool silentOnly;                      // never use a sound device (--silent)
    bool recorded;                        // streams play into a recording instead of an output
    ssab_streamt* recordedStream;         // the stream the recording takes its sound from, or null
    std::int64_t recordedTaken;           // frames the recording took from recordedStream, music and silence
    std::int64_t startFrames;             // music frames the next stream skips (--start)
} state;

// Per thread, because PortAudio may run the callback on a new thread after every start: the first call on each
// thread registers it, and the thread deregisters when it ends so that the crash reporter never lists a dead one.
struct soundThreadt {
    bool registered;
    ~soundThreadt()
    {
        if (registered) disasm_removeThread();
    }
};
thread_local soundThreadt soundThread;

// v18 shape of the default-stream call: v19 has no buffer count (0 let PortAudio choose one; v19 always does).
PaError Pa_OpenDefaultStream(PaStream** stream, int inputChannels, int outputChannels, PaSampleFormat format,
                             double sampleRate, unsigned long framesPerBuffer, unsigned long /*numberOfBuffers*/,
                             PaStreamCallback* callback, void* userData)
{
    return ::Pa_OpenDefaultStream(stream, inputChannels, outputChannels, format, sampleRate, framesPerBuffer, callback,
                                  userData);
}

// The log's line for a show that goes on without sound; also on standard error where nothing else says it.
void logNoSound(const char* why, bool toStandardError)
{
    char line[640];
    sys_format(line, sizeof line, "ssab: %s: the show plays without sound, timed by the system clock\n", why);
    interfaces.log->addLine(line);
    if (!toStandardError) return;
    std::fputs(line, stderr);
    std::fflush(stderr);   // where standard error is a file, the C library may keep it
}

// Reports a PortAudio failure that leaves the show without sound: the check's own text, PortAudio's reason, and
// what happens next; the log has it too.
void reportNoSound(const char* format, int code, int line)
{
    char check[512];
    const int length = sys_format(check, sizeof check, format, code, line);
    if (length > 0 && check[length - 1] == '\n') check[length - 1] = '\0';
    char why[600];
    sys_format(why, sizeof why, "%s (%s)", check, Pa_GetErrorText(code));
    logNoSound(why, false);
    error_fail("%s\n(%s) The show plays without sound, timed by the system clock.\n", check, Pa_GetErrorText(code));
}

void copyFrames(std::int16_t*& out, const std::int16_t* from, std::int32_t frames)
{
    std::memcpy(out, from, static_cast<std::size_t>(frames) * 2 * sizeof(std::int16_t));
    out += frames * 2;
}

// The block arithmetic of one callback: out and n advance by the frames handed over. Returns 1 when the music is
// used up: the file is fed completely and the decoder gives nothing more; the rest of the request is not played.
// A block holds at most 32768 frames, so quiet music leaves decoded frames waiting in the decoder after the file's
// last bytes are fed: those are still played.
int feed(ssab_streamt* s, std::int16_t*& out, std::int32_t& n)
{
    if (s->framesLeft != 0) {
        if (n < s->framesLeft) {
            copyFrames(out, s->buffer + s->readPos * 2, n);
            s->framesLeft -= n;
            s->readPos += n;
            n = 0;
            return 0;
        }
        copyFrames(out, s->buffer + s->readPos * 2, s->framesLeft);
        n -= s->framesLeft;
        s->framesLeft = 0;
        s->readPos = 0;
    }
    while (n > 0) {
        s->readPos = 0;
        s->framesLeft = interfaces.vorbis->getBlock(s->buffer, s->vorbisStream);
        const bool fileUsedUp = interfaces.vorbis->nextBlock(s->vorbisStream) == -1;
        if (fileUsedUp && s->framesLeft <= 0) {
            s->framesLeft = 0;
            return 1;
        }
        if (s->framesLeft <= 0) {   // nothing decoded, or the end-of-stream call
            s->framesLeft = 0;
            continue;
        }
        if (n < s->framesLeft) {
            copyFrames(out, s->buffer, n);
            s->framesLeft -= n;
            s->readPos = n;
            n = 0;
            return 0;
        }
        copyFrames(out, s->buffer, s->framesLeft);
        n -= s->framesLeft;
        s->framesLeft = 0;
        s->readPos = 0;
    }
    return 0;
}

int paCallback(const void* /*input*/, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo* timeInfo,
               PaStreamCallbackFlags /*statusFlags*/, void* userData)
{
    ssab::registerSoundThread();
    auto* s = static_cast<ssab_streamt*>(userData);
    // How long until the first frame of this buffer is heard: PortAudio's output time where the host gives one.
    double queued = s->outputLatency;
    if (timeInfo && timeInfo->currentTime > 0 && timeInfo->outputBufferDacTime >= timeInfo->currentTime)
        queued = timeInfo->outputBufferDacTime - timeInfo->currentTime;
    return ssab::pull(s, static_cast<std::int16_t*>(output), static_cast<std::int32_t>(frameCount), ssab::systemTime(),
                      queued);
}

// Moves the music to frame `frames`; the clock then reads as if the frames before it had been played.
void moveTo(ssab_streamt* s, std::int64_t frames)
{
    s->framesLeft = 0;
    s->readPos = 0;
    vorbis_seekFrame(s->vorbisStream, frames);
    ssab::clockReset(s->clock);
    ssab::clockSkip(s->clock, frames);
}

// --- Silent output ---

// Runs the callback once per device buffer on a fixed schedule; each buffer is stamped with its scheduled time and
// one buffer of queue, as a device with one buffer of latency would play it.
void runSilent(ssab::silentOutputt* output)
{
    ssab::registerSoundThread();
    std::int16_t discard[ssab::deviceFrames * 2];
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(ssab::deviceFrames / ssab::sampleRate));
    auto deadline = std::chrono::steady_clock::now();
    for (;;) {
        const double stamp = std::chrono::duration<double>(deadline.time_since_epoch()).count();
        if (ssab::pull(output->stream, discard, ssab::deviceFrames, stamp, ssab::deviceFrames / ssab::sampleRate))
            return;   // the music is used up
        deadline += period;
        std::unique_lock<std::mutex> lock(output->lock);
        if (output->wake.wait_until(lock, deadline, [output] { return output->stop; })) return;
    }
}

void startSilent(ssab_streamt* s)
{
    auto* output = new ssab::silentOutputt{};
    output->stream = s;
    output->next = state.silentOutputs;
    state.silentOutputs = output;
    s->silent = output;
    output->thread = std::thread(runSilent, output);
}

void stopSilent(ssab_streamt* s)
{
    ssab::silentOutputt* output = s->silent;
    if (!output) return;
    {
        std::lock_guard<std::mutex> lock(output->lock);
        output->stop = true;
    }
    output->wake.notify_all();
    output->thread.join();
    ssab::clockStop(s->clock, ssab::systemTime());   // what was queued for it is never heard
    for (ssab::silentOutputt** link = &state.silentOutputs; *link; link = &(*link)->next)
        if (*link == output) {
            *link = output->next;
            break;
        }
    s->silent = nullptr;
    delete output;
}

}  // namespace

// --- The callback core ---

int ssab::pull(ssab_streamt* stream, std::int16_t* output, std::int32_t frames, double now, double queued)
{
    clockt& clock = stream->clock;
    if (clockEnded(clock)) {   // only silence is left; the clock runs on from the end
        std::memset(output, 0, static_cast<std::size_t>(frames) * 2 * sizeof(std::int16_t));
        return 1;
    }
    const std::int64_t before = clockBufferStart(clock, now + queued);
    std::int16_t* out = output;
    std::int32_t n = frames;
    const int result = feed(stream, out, n);
    if (n > 0) std::memset(out, 0, static_cast<std::size_t>(n) * 2 * sizeof(std::int16_t));
    clockBufferEnd(clock, before + (frames - n), result != 0);
    return result;
}

void ssab::registerSoundThread()
{
    if (soundThread.registered) return;
    disasm_addThread("Sound Thread");   // the one direct call into the crash reporter: it names this thread
    soundThread.registered = true;
}

// --- The table's operations ---

// Without a sound device the show still runs: the music is then timed by our silent output, and the log says so.
void ssab_initSystem()
{
    state.deviceReady = false;
    if (state.silentOnly || state.recorded) return;
    // clang-format off
    if (CHECK(zeroCode, reportNoSound, Pa_Initialize()) != paNoError) return;
    // clang-format on
    // No output at all is no error: the show plays as --silent does, said in the log and on standard error, with no
    // box to wait for.
    if (Pa_GetDefaultOutputDevice() == paNoDevice) {
        logNoSound("no sound output device", true);
        return;
    }
    state.deviceReady = true;
}

// Stops what still plays; PortAudio closes its own streams. Safe without initSystem (PortAudio then reports that
// it was not initialised).
std::int32_t ssab_freeSystem()
{
    while (state.silentOutputs) stopSilent(state.silentOutputs->stream);
    state.deviceReady = false;
    return Pa_Terminate();
}

ssab_streamt* ssab_startStream(vorbis_streamt* vorbisStream)
{
    handlet<ssab_streamt> sStream;
    // clang-format off
    if (!CHECK(nonZero, error_fail, (int)(sStream = (ssab_streamt *)interfaces.mem->malloc(sizeof(ssab_streamt))))) return nullptr;
    // clang-format on
    sStream->framesLeft = 0;
    sStream->readPos = 0;
    sStream->paStream = nullptr;
    sStream->vorbisStream = vorbisStream;
    sStream->silent = nullptr;
    sStream->outputLatency = 0.0;
    ssab::clockReset(sStream->clock);
    if (state.startFrames > 0) moveTo(sStream, state.startFrames);
    if (state.recorded) {
        state.recordedStream = sStream;
        state.recordedTaken = 0;
        return sStream;
    }
    if (state.deviceReady) {
        // clang-format off
        if (CHECK(zeroCode, reportNoSound, Pa_OpenDefaultStream(&sStream->paStream,0,2,paInt16,SAMPLE_RATE,0x2000,0,paCallback,sStream)) == paNoError) {
            if (const PaStreamInfo* info = Pa_GetStreamInfo(sStream->paStream)) sStream->outputLatency = info->outputLatency;
            if (CHECK(zeroCode, reportNoSound, Pa_StartStream(sStream->paStream)) == paNoError) return sStream;
            // clang-format on
            Pa_CloseStream(sStream->paStream);
        }
        sStream->paStream = nullptr;
    }
    startSilent(sStream);
    return sStream;
}

// The record stays allocated; stopping a stream that the music ended, or stopping twice, is harmless.
void ssab_stopStream(ssab_streamt* sStream)
{
    if (!sStream) return;
    if (sStream == state.recordedStream) state.recordedStream = nullptr;
    stopSilent(sStream);
    if (!sStream->paStream) return;
    // clang-format off
    if (Pa_IsStreamStopped(sStream->paStream) == 0) CHECK(zeroCode, error_fail, Pa_StopStream(sStream->paStream));   // not when paused
    CHECK(zeroCode, error_fail, Pa_CloseStream(sStream->paStream));
    // clang-format on
    ssab::clockStop(sStream->clock, ssab::systemTime());
    sStream->paStream = nullptr;
}

double ssab_getStreamTime(ssab_streamt* sStream)
{
    if (!sStream) return 0.0;
    if (state.recorded) {   // on the recording's own time: the frames it took
        const double taken = sStream == state.recordedStream ? static_cast<double>(state.recordedTaken) / ssab::sampleRate
                                                             : std::numeric_limits<double>::infinity();
        return ssab::clockRead(sStream->clock, taken);
    }
    return ssab::clockRead(sStream->clock, ssab::systemTime());
}

void ssab_setSilentOutput(bool silent) { state.silentOnly = silent; }
void ssab_setStartTime(double seconds) { state.startFrames = std::llround(std::max(seconds, 0.0) * ssab::sampleRate); }
void ssab_setRecordedOutput(bool recorded) { state.recorded = recorded; }

void ssab_takeRecordedOutput(std::int16_t* output, std::int32_t frames)
{
    if (state.recordedStream) {
        ssab::pull(state.recordedStream, output, frames, static_cast<double>(state.recordedTaken) / ssab::sampleRate, 0.0);
        state.recordedTaken += frames;
    } else std::memset(output, 0, static_cast<std::size_t>(frames) * 2 * sizeof(std::int16_t));
}

double ssab_recordedStreamTime()
{
    return state.recordedStream ? ssab_getStreamTime(state.recordedStream) : -1.0;
}

// Nothing plays while the music moves: the output is stopped at once, dropping what it had queued, and started
// again from the new place when the stream is to play.
void ssab_seekStream(ssab_streamt* sStream, double seconds, bool playing)
{
    if (!sStream || state.recorded) return;
    if (sStream->silent) stopSilent(sStream);
    // clang-format off
    if (sStream->paStream && Pa_IsStreamStopped(sStream->paStream) == 0) CHECK(zeroCode, error_fail, Pa_AbortStream(sStream->paStream));
    // clang-format on
    moveTo(sStream, std::llround(std::max(seconds, 0.0) * ssab::sampleRate));
    if (!playing) return;
    // clang-format off
    if (sStream->paStream) CHECK(zeroCode, error_fail, Pa_StartStream(sStream->paStream));
    else startSilent(sStream);
    // clang-format on
}

// A coarse seek forward: whole blocks are decoded and dropped while the output is stopped. Playback resumes with
// the frames left in the last block skipped, and the clock counts from zero again.
void ssab_setStreamTime(ssab_streamt* sStream, std::uint32_t blocks)
{
    if (!sStream) return;
    const bool silent = sStream->silent != nullptr;
    if (!silent && !sStream->paStream) return;   // stopped for good
    // clang-format off
    if (silent) stopSilent(sStream);
    else CHECK(zeroCode, error_fail, Pa_StopStream(sStream->paStream));
    // clang-format on
    for (std::uint32_t i = 0; i < blocks; ++i) {
        sStream->readPos = 0;
        sStream->framesLeft = std::max(interfaces.vorbis->getBlock(sStream->buffer, sStream->vorbisStream), 0);
        interfaces.vorbis->nextBlock(sStream->vorbisStream);
    }
    ssab::clockReset(sStream->clock);
    // clang-format off
    if (silent) startSilent(sStream);
    else CHECK(zeroCode, error_fail, Pa_StartStream(sStream->paStream));
    // clang-format on
}

namespace {
constinit ssabt table = {
    .initSystem = ssab_initSystem,
    .freeSystem = ssab_freeSystem,         // PortAudio's result, not examined by callers
    .startStream = ssab_startStream,
    .stopStream = ssab_stopStream,
    .getStreamTime = ssab_getStreamTime,
    .setStreamTime = ssab_setStreamTime,   // blocks to skip, not a time
};
[[gnu::used]] const char banner[] = "SSAB sound library v0.1";   // kept in the binary, shown nowhere
}  // namespace

ssabt* ssab_getInterface() { return &table; }
