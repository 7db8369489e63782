// capture_bench.cpp -- recording speed: converting a picture for the encoder, the MP4 writer's sustained picture
// rate, and a whole-show capture by the linked player as a multiple of real time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_local.h"

namespace {

// Times recording at three levels: converting one picture to planar YUV, writing one second of
// pictures and sound to an MP4, and running the whole player as a separate process. The first two
// take their pictures from paint before the timed loop starts, so painting is not measured. The
// last two use fixed file names in the temporary directory and remove them at the end, so two runs
// at once would share the same files.
constexpr int width = 640, height = 480, fps = 60;

std::filesystem::path scratch(const char* name) { return std::filesystem::temp_directory_path() / name; }

// Soft moving gradients with a little noise: about as hard to encode as the show.
void paint(std::vector<std::uint8_t>* picture, int frame)
{
    // Seeding from the frame number makes each frame's grain different but the same in every run;
    // unsigned overflow here simply wraps.
    std::uint32_t noise = static_cast<std::uint32_t>(frame) * 2654435761u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = picture->data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + frame * 3) * 0.02));
            p[1] = static_cast<std::uint8_t>(128 + 100 * std::sin((y - frame * 2) * 0.03));
            // The pattern gives at most 255 / 2 = 127 and the top four noise bits at most 15, so
            // the sum, at most 142, fits a byte.
            p[2] = static_cast<std::uint8_t>(((x ^ y) + frame) & 0xFF) / 2 + (noise >> 28);
            p[3] = 255;
        }
}

template <void (*convert)(const std::uint8_t*, int, int, const capture::yuvPlanest&)>
void BM_ConvertPicture(benchmark::State& state)
{
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 4);
    paint(&picture, 0);
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height), u(y.size() / 4), v(y.size() / 4);
    // Each chroma plane is halved both ways, 320 x 240 = 76800 bytes, which is the quarter of the
    // luma size allocated above.
    const capture::yuvPlanest planes{y.data(), u.data(), v.data(), width, width / 2, width / 2};
    for (auto _ : state) {
        convert(picture.data(), width, height, planes);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * width * height / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertPicture<capture::bgraToYuv420>)->Name("BM_ConvertPicture/vector");
BENCHMARK(BM_ConvertPicture<capture::bgraToYuv420Scalar>)->Name("BM_ConvertPicture/scalar");

// One second of pictures and sound per iteration, including opening and completing the file.
void BM_WriterOneSecond(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> pictures(fps, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4));
    for (int i = 0; i < fps; ++i) paint(&pictures[static_cast<std::size_t>(i)], i);
    // 2 * 44100 / 60 = 1470 interleaved samples, or 735 per channel for each picture; 60 such
    // pieces make exactly one second.
    std::vector<std::int16_t> sound(2 * 44100 / fps);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>(6000 * std::sin(i * 0.05));
    const std::filesystem::path path = scratch("quaver_capture_bench.mp4");
    for (auto _ : state) {
        char why[200];
        capture::mp4Writert* writer = capture::openMp4(path.c_str(), width, height, fps, why, sizeof why);
        if (!writer) {
            state.SkipWithError(why);
            break;
        }
        // Sound follows each picture, so the two streams advance together. writeAudio takes the
        // count per channel, hence the division by 2.
        for (const auto& picture : pictures) {
            capture::writeVideo(writer, picture.data());
            capture::writeAudio(writer, sound.data(), static_cast<int>(sound.size() / 2));
        }
        if (!capture::closeMp4(writer)) state.SkipWithError("the file could not be completed");
    }
    state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * fps, benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriterOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

double recordedSeconds(const std::filesystem::path& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return 0.0;
    // FFmpeg gives the duration in units of AV_TIME_BASE, a millionth of a second: 90500000
    // becomes 90.5. A file that cannot be probed counts as 0 but must still be closed below.
    const double seconds = avformat_find_stream_info(format, nullptr) >= 0 ? format->duration / static_cast<double>(AV_TIME_BASE) : 0.0;
    avformat_close_input(&format);
    return seconds;
}

// The whole show at 640 x 480 and 60 frames per second, off-screen, by the player a user runs.
void BM_WholeShowCapture(benchmark::State& state)
{
    const std::filesystem::path path = scratch("quaver_show_bench.mp4");
    const std::string command = "SDL_VIDEODRIVER=offscreen '" QUAVER_PLAYER "' --capture '" + path.string() + "' 2>/dev/null";
    double show = 0.0, wall = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the capture failed");
            break;
        }
        // The clock is read before the file is probed, so x_real_time covers the player's run
        // alone.
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        show += recordedSeconds(path);
    }
    state.counters["show_s"] = state.iterations() ? show / static_cast<double>(state.iterations()) : 0.0;
    // A 180-second show captured in 30 seconds gives 6. After a failed first capture wall is still
    // 0, and the test avoids dividing by it.
    state.counters["x_real_time"] = wall > 0.0 ? show / wall : 0.0;
    std::filesystem::remove(path);
}
// The work happens in a child process, whose processor time the library does not count by default,
// so real time is needed here.
BENCHMARK(BM_WholeShowCapture)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
