// image_bench.cpp -- resampling a 1000 x 1000 picture to 1024 x 1024, and decoding a JPEG of about 1 MB.
//
// The JPEG is made here and also written to the file named by QUAVER_BENCH_JPEG (default
// /tmp/quaver_bench_1mb.jpg), so that libjpeg-turbo's own djpeg can be timed on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "core/interfaces.h"
#include "image/image.h"
#include "image/image_local.h"
#include "memory/memsys.h"
#include "support/engine.h"

namespace {

// Times the image module's two heavy jobs: resampling, both as bare filter passes and through the
// engine's interface, and JPEG decoding. Inputs are generated from fixed seeds, so each run works
// on the same data. The benchmarks that go through interfaces call setUp first, while the bare
// passes need no engine.
void setUp()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count, and two benchmarks share this, so the flag keeps the engine from being started again.
    static bool done = false;
    if (done) return;
    done = true;
    testing_support::startEngine();
}

std::vector<std::uint32_t> noise(std::size_t count)
{
    std::vector<std::uint32_t> pixels(count);
    std::mt19937 random(1);
    for (auto& p : pixels) p = random();
    return pixels;
}

// A 1000 x 1000 picture and its spare row, resampled into a buffer of 1024 x 1024.
template <void (*Pass)(const image::resampleJobt&)>
void resample1000To1024(benchmark::State& state)
{
    const std::vector<std::uint32_t> source = noise(1000 * 1001 + 1 + 5 * 1000);
    std::vector<std::uint32_t> destination(1024 * 1024);
    // The steps are fixed-point with 32768 to a source pixel: 1000 * 32768 / 1024 = 32000, or
    // about 0.977 pixel. 1024 such steps cover the 1000 source pixels exactly. Multiplying first
    // matters, as 1000 / 1024 in integers would be 0.
    const image::resampleJobt job{.source = source.data(), .srcWidth = 1000, .destination = destination.data(),
                                  .width = 1024, .height = 1024, .xstep = 1000 * 32768 / 1024, .ystep = 1000 * 32768 / 1024};
    for (auto _ : state) {
        Pass(job);
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(1024.0 * 1024.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_TEMPLATE(resample1000To1024, image::resampleScalar)->Name("Resample1000To1024/scalar")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(resample1000To1024, image::resampleVector)->Name("Resample1000To1024/vector")->Unit(benchmark::kMillisecond);

// The whole image_resample: copy into the scratch area, then the filter.
void imageResample(benchmark::State& state)
{
    setUp();
    // The buffer has room for the 1024 x 1024 result and one more row, not just for the 1000 x
    // 1000 input.
    std::vector<std::uint32_t> pixels = noise(1024 * 1025);
    for (auto _ : state) {
        // The description is built anew each time, so each call starts from 1000 x 1000 whatever
        // the previous one left in it.
        imaget image{.id = 0, .format = 0, .width = 1000, .height = 1000, .texture = 0, .size = 0, .raw = pixels.data()};
        interfaces.image->resample(&image, 1024, 1024);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(1024.0 * 1024.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(imageResample)->Name("image_resample/1000To1024")->Unit(benchmark::kMillisecond);

// A 1024 x 1024 photograph-like picture (smooth shapes with grain) at the quality that makes it about 1 MB.
std::vector<std::uint8_t> makeJpeg()
{
    constexpr int size = 1024;
    std::vector<std::uint8_t> rgb(size * size * 3);
    std::mt19937 random(7);
    // Each channel is a slanted ramp plus grain of 0 to 95. At x = y = 1023 the ramp reaches 4092
    // / 8 = 511, and the cast keeps the low eight bits, so the ramps start over at 256.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[static_cast<std::size_t>((y * size + x) * 3 + c)] =
                    static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c)) / 8 + random() % 96);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long bytes = 0;
    // Given a null pointer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed; the caller must free it, as is done below.
    jpeg_mem_dest(&cinfo, &out, &bytes);
    cinfo.image_width = size, cinfo.image_height = size, cinfo.input_components = 3, cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before this call, and the quality after
    // it, or the defaults would replace it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {&rgb[cinfo.next_scanline * size * 3]};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The pointer and size are final only once jpeg_finish_compress has flushed the output.
    std::vector<std::uint8_t> file(out, out + bytes);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    const char* name = std::getenv("QUAVER_BENCH_JPEG");
    if (std::FILE* f = std::fopen(name ? name : "/tmp/quaver_bench_1mb.jpg", "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return file;
}

void decodeJpeg(benchmark::State& state)
{
    setUp();
    const std::vector<std::uint8_t> file = makeJpeg();
    std::vector<std::uint8_t> data;
    for (auto _ : state) {
        state.PauseTiming();
        // The decoder gets a fresh copy of the file in each iteration, and the copying is kept out
        // of the timing.
        data = file;
        // Marks the temporary memory so that freeMemFromPoint can release what the decoding took;
        // otherwise the pictures would pile up over the iterations. The result must not be used
        // after that release.
        interfaces.tmem->setFreePoint();
        state.ResumeTiming();
        imaget image{.id = 0, .format = 2, .width = 0, .height = 0, .texture = 0, .size = static_cast<std::int32_t>(data.size()),
                     .raw = data.data()};
        interfaces.image->parseJPEG(&image);
        benchmark::DoNotOptimize(image.raw.ptr);
        interfaces.tmem->freeMemFromPoint();
    }
    state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["Mpixel/s"] = benchmark::Counter(1024.0 * 1024.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(decodeJpeg)->Name("parseJPEG/1024x1024")->Unit(benchmark::kMillisecond);

}  // namespace
