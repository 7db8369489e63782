// clip_fixture.h -- what the clip tests share: the engine with clips served from memory, small MPEG-4 Part 2 streams
// written by the ffmpeg program, and ffmpeg's own decoding of them as the reference pictures.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "clip/dv_local.h"
#include "core/interfaces.h"
#include "core/showclock.h"
#include "dv/dv_tool.h"
#include "memory/memsys.h"
#include "support/command_run.h"
#include "support/engine.h"
#include "support/memory_files.h"

namespace cliptest {

namespace fs = std::filesystem;
using testing_support::files;
using testing_support::memoryFiles;

using testing_support::run;
using testing_support::runt;

inline fs::path scratch(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("clip_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// A raw MPEG-4 Part 2 stream of ffmpeg's test picture source (a moving pattern and a counter).
inline fs::path ffmpegStream(const std::string& name, const std::string& source, int width, int height, int frames,
                             int bFrames = 0)
{
    const fs::path path = scratch(name);
    if (fs::exists(path)) return path;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + source + "=size=" +
                                std::to_string(width) + "x" + std::to_string(height) + ":rate=30 -frames:v " +
                                std::to_string(frames) + " -c:v mpeg4 -q:v 4 -bf " + std::to_string(bFrames) +
                                " -f m4v " + path.string() + " 2>&1";
    const runt r = run(command);
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

// ffmpeg's decoding of a stream: each frame as width x height blue, green, red, 0 pixels, top row first.
inline std::vector<std::vector<std::uint8_t>> ffmpegPictures(const fs::path& stream, int width, int height)
{
    const runt r = run("ffmpeg -nostdin -hide_banner -loglevel error -i " + stream.string() +
                       " -f rawvideo -pix_fmt bgr0 -");
    EXPECT_EQ(r.status, 0);
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::size_t at = 0; at + size <= r.output.size(); at += size)
        pictures.emplace_back(r.output.begin() + static_cast<std::ptrdiff_t>(at),
                              r.output.begin() + static_cast<std::ptrdiff_t>(at + size));
    return pictures;
}

inline std::vector<std::uint8_t> dvFromStream(const fs::path& stream) { return dvtool::writeDV(dvtool::copy(stream)); }

// Largest and mean difference of the colour bytes (the fourth byte of each pixel is left out).
struct differencet {
    int largest;
    double mean;
};
inline differencet difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels)
{
    differencet d{0, 0.0};
    for (std::size_t i = 0; i < pixels * 4; ++i) {
        if (i % 4 == 3) continue;
        const int e = std::abs(a[i] - b[i]);
        d.largest = std::max(d.largest, e);
        d.mean += e;
    }
    d.mean /= static_cast<double>(pixels * 3);
    return d;
}

// The engine with files served from memory and the real clip module.
class Clip : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine();
        showclock::set(0.0f);
    }
    void TearDown() override { testing_support::stopEngine(); }

    clipt* begin(const std::vector<std::uint8_t>& dv, const char* name = "clip.dv")
    {
        files()[name] = dv;
        clipt* clip = interfaces.dv->loadDV(name);
        if (clip) interfaces.dv->decBegin(clip, &clip->image);
        return clip;
    }
    static const std::uint8_t* pixels(const clipt* clip) { return static_cast<const std::uint8_t*>(clip->image.raw.ptr); }
};

}  // namespace cliptest
