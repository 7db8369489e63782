// decode_bench.cpp -- what decoding the music costs: CPU time per second of 44100 Hz stereo audio.
//
// core_percent is the share of one core the music takes: CPU time per second of audio, in percent (Google
// Benchmark prints small values with an SI prefix: "203m" is 0.203 %). realtime_x is its inverse: seconds of audio
// decoded per CPU second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "music_maker.h"
#include "sound/ssab_local.h"
#include "sound/vorbis.h"
#include "support/engine.h"

namespace {

constexpr double musicSeconds = 10.0;

// Ten seconds of tones with noise at quality 0.4, about the bit rate of real music.
const soundtest::bytes& music()
{
    static const soundtest::bytes file = [] {
        testing_support::startEngine();
        soundtest::bytes made = soundtest::makeMusic({.seconds = musicSeconds, .quality = 0.4f});
        soundtest::serveFile("music.ogg", made);
        return made;
    }();
    return file;
}

void report(benchmark::State& state, double audioSeconds)
{
    state.counters["core_percent"] =
        benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["kbit_per_s"] = static_cast<double>(music().size()) * 8.0 / musicSeconds / 1000.0;
}

// getBlock and nextBlock in turn, as the sound callback calls them, over the whole file.
void BM_DecodeThroughGetBlock(benchmark::State& state)
{
    music();
    std::vector<std::int16_t> block(vorbisBlockFrames * 2);
    double audioSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        interfaces.mem->setFreePoint();
        vorbis_streamt* stream = interfaces.vorbis->initStream("music.ogg");
        state.ResumeTiming();
        std::int64_t frames = 0;
        for (;;) {
            const std::int32_t got = interfaces.vorbis->getBlock(block.data(), stream);
            if (got > 0) frames += got;
            if (interfaces.vorbis->nextBlock(stream) < 0 && got <= 0) break;
        }
        benchmark::DoNotOptimize(block.data());
        state.PauseTiming();
        interfaces.vorbis->closeStream(stream);
        interfaces.mem->freeMemFromPoint();
        state.ResumeTiming();
        audioSeconds += static_cast<double>(frames) / 44100.0;
    }
    report(state, audioSeconds);
}
BENCHMARK(BM_DecodeThroughGetBlock)->Unit(benchmark::kMillisecond);

// The whole callback: 8192-frame device buffers filled until the music is used up.
void BM_DecodeThroughCallback(benchmark::State& state)
{
    music();
    auto* sound = new ssab_streamt{};
    std::vector<std::int16_t> device(ssab::deviceFrames * 2);
    double audioSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        interfaces.mem->setFreePoint();
        sound->vorbisStream = interfaces.vorbis->initStream("music.ogg");
        sound->framesLeft = sound->readPos = 0;
        ssab::clockReset(sound->clock);
        state.ResumeTiming();
        double now = 0;
        while (ssab::pull(sound, device.data(), ssab::deviceFrames, now, 0.0) == 0) now += 0.1;
        benchmark::DoNotOptimize(device.data());
        state.PauseTiming();
        interfaces.vorbis->closeStream(sound->vorbisStream);
        interfaces.mem->freeMemFromPoint();
        state.ResumeTiming();
        audioSeconds += static_cast<double>(sound->clock.framesHanded) / 44100.0;
    }
    report(state, audioSeconds);
    delete sound;
}
BENCHMARK(BM_DecodeThroughCallback)->Unit(benchmark::kMillisecond);

}  // namespace
