// clip_bench.cpp -- decoding a 512 x 256 clip frame by frame through the clip module (libavcodec's decoder and our
// conversion to blue, green, red, 0), beside the ffmpeg program decoding the same stream with one thread.
//
// The stream is 600 frames of ffmpeg's testsrc2 pattern, MPEG-4 Part 2 without B-frames at quantiser 4. ffmpeg is
// timed by its own -benchmark processor time (utime) for 600 and for 300 frames; the difference over 300 frames
// is its cost per frame without start-up (best of five). Both sides are compared in processor time, which a busy
// machine disturbs less than real time: the counter ratio of DecodeClip is our CPU time per frame over ffmpeg's,
// and that of DecodeWithoutConversion the same for the decoder alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/file.h"
#include "clip/dv.h"
#include "clip/dv_local.h"
#include "core/interfaces.h"
#include "dv/dv_tool.h"
#include "memory/memsys.h"
#include "support/engine.h"
#include "support/memory_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int width = 512, height = 256, frames = 600;

std::string output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

const fs::path& stream()
{
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / "quaver_clip_bench_512x256.m4v";
        if (!fs::exists(p))
            output("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=512x256:rate=30 -frames:v " +
                   std::to_string(frames) + " -c:v mpeg4 -bf 0 -q:v 4 -f m4v " + p.string());
        return p;
    }();
    return path;
}


clipt* openClip()
{
    static clipt* clip = [] {
        testing_support::startEngine();
        testing_support::files()["bench.dv"] = dvtool::writeDV(dvtool::copy(stream()));
        clipt* c = interfaces.dv->loadDV("bench.dv");
        interfaces.dv->decBegin(c, &c->image);
        return c;
    }();
    return clip;
}

// ffmpeg's processor time in seconds to decode the first n frames with one thread and drop them.
double ffmpegSeconds(int n)
{
    const std::string out = output("ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i " + stream().string() +
                                   " -frames:v " + std::to_string(n) + " -f null - 2>&1");
    const std::size_t at = out.find("utime=");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 6));
}

double ffmpegPerFrame()
{
    static const double perFrame = [] {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) best = std::min(best, (ffmpegSeconds(frames) - ffmpegSeconds(frames / 2)) / (frames / 2));
        return best;
    }();
    return perFrame;
}

// Frames in order, starting over at frame 0 (an intra frame with the layer header) after the last.
void DecodeClip(benchmark::State& state)
{
    clipt* clip = openClip();
    for (auto _ : state) {
        interfaces.dv->getNextFrame(clip, &clip->image);
        benchmark::DoNotOptimize(clip->image.raw.ptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ffmpeg_us"] = ffmpegPerFrame() * 1e6;
    state.counters["ours_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // CPU time over (frames x ffmpeg's time per frame): ours per frame over ffmpeg's.
    state.counters["ratio"] = benchmark::Counter(static_cast<double>(state.iterations()) * ffmpegPerFrame(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DecodeClip)->Unit(benchmark::kMicrosecond);

// The decoder alone: the same frames through decore without converting the pictures, for what the conversion adds.
void DecodeWithoutConversion(benchmark::State& state)
{
    clipt* clip = openClip();
    std::int32_t next = 0;
    for (auto _ : state) {
        decore(clip, DEC_OPT_SETCURRENT, clip->decoder, nullptr);
        decFramet frame = {.bmp = clip->image.raw, .bitstream = clip->frameTable[next].data,
                           .length = clip->frameTable[next].size, .render_flag = 0, .stride = clip->width};
        decore(clip, DEC_OPT_FRAME, &frame, clip->decoder);
        next = (next + 1) % clip->numFrames;
    }
    state.counters["ratio"] = benchmark::Counter(static_cast<double>(state.iterations()) * ffmpegPerFrame(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DecodeWithoutConversion)->Unit(benchmark::kMicrosecond);

// The conversion alone, vector and scalar, on one decoded picture's planes: it reads 192 KiB and writes 512 KiB a
// frame, which memory bandwidth bounds more than arithmetic.
template <void (*Pass)(const dv::planest&, int, int, std::uint8_t*, int)>
void Conversion(benchmark::State& state)
{
    std::vector<std::uint8_t> y(width * height, 90), u(width * height / 4, 100), v(width * height / 4, 160), out(width * height * 4);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(i * 7);
    const dv::planest planes = {y.data(), u.data(), v.data(), width, width / 2, width / 2};
    for (auto _ : state) {
        Pass(planes, width, height, out.data(), width);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK_TEMPLATE(Conversion, dv::yuvToBgr)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Conversion, dv::yuvToBgrScalar)->Unit(benchmark::kMicrosecond);

// ffmpeg per frame, as measured above, reported as this benchmark's manual time.
void FfmpegPerFrame(benchmark::State& state)
{
    const double perFrame = ffmpegPerFrame();
    for (auto _ : state) state.SetIterationTime(perFrame);
}
BENCHMARK(FfmpegPerFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
