// capture_test.cpp -- the recorder's MP4 and PNG writers, read back with libavformat and libpng.
#include "capture/capture_local.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Checks the recorder's writers by reading back what they produce. Synthetic pictures and a sine
// tone go through openMp4, writeVideo, writeAudio and closeMp4 in that order; the closed file is
// then opened with libavformat and its pictures are decoded, so their brightness can be compared
// with the greys that went in. Two failure paths follow, a file that may not grow and a folder
// that is not there. The colour conversion and the PNG writer get small pictures in blue, green,
// red, fourth byte order, bottom row first, and their output is compared with known values or with
// a second conversion.
std::filesystem::path scratch(const char* name) { return std::filesystem::temp_directory_path() / name; }

// The middle pixel's brightness of every picture in the file's video stream, in order.
std::vector<int> decodedBrightness(AVFormatContext* format)
{
    std::vector<int> brightness;
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoder, parameters);
    if (avcodec_open2(decoder, nullptr, nullptr) < 0) return brightness;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // A packet need not give exactly one picture: the decoder may hold some back and hand over
    // several later, so this takes frames until it has none ready.
    auto collect = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0)
            brightness.push_back(frame->data[0][frame->height / 2 * frame->linesize[0] + frame->width / 2]);
    };
    while (av_read_frame(format, packet) == 0) {
        if (packet->stream_index == 0 && avcodec_send_packet(decoder, packet) == 0) collect();
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the stream has ended. Without it the pictures still
    // held back would never come out, and the count would fall short of the 25 written.
    avcodec_send_packet(decoder, nullptr);
    collect();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return brightness;
}

// Pictures are encoded on the writer's own thread while the caller reuses its buffer: each must arrive as it was.
TEST(CaptureMp4, OneSecondOfPicturesAndSoundIsAPlayableFile)
{
    const std::filesystem::path path = scratch("quaver_capture_test.mp4");
    char why[200] = "";
    constexpr int width = 64, height = 48, fps = 25;
    capture::mp4Writert* writer = capture::openMp4(path.c_str(), width, height, fps, why, sizeof why);
    ASSERT_NE(writer, nullptr) << why;
    std::vector<std::uint8_t> picture(width * height * 4);
    // Interleaved stereo for one picture's time: 2 * 44100 / 25 = 3528 values. writeAudio is given
    // half of that, 1764 samples per channel, so 25 rounds make exactly 44100, one second.
    std::vector<std::int16_t> sound(2 * 44100 / fps);
    for (int frame = 0; frame < fps; ++frame) {
        // The greys run from 20 to 212 and so fit a byte. A step of 8 is 6 or 7 in decoded
        // brightness, more than the tolerance of 3 below, so a picture that took its neighbour's
        // content fails.
        std::fill(picture.begin(), picture.end(), static_cast<std::uint8_t>(20 + frame * 8));   // a grey per picture
        for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>(8000 * std::sin((frame * sound.size() + i) * 0.01));
        ASSERT_TRUE(capture::writeVideo(writer, picture.data()));
        ASSERT_TRUE(capture::writeAudio(writer, sound.data(), static_cast<int>(sound.size() / 2)));
    }
    ASSERT_TRUE(capture::closeMp4(writer));

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 2u);
    EXPECT_EQ(format->streams[0]->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(format->streams[0]->codecpar->width, width);
    EXPECT_EQ(format->streams[1]->codecpar->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(format->streams[1]->codecpar->sample_rate, 44100);
    EXPECT_NEAR(format->duration / static_cast<double>(AV_TIME_BASE), 1.0, 0.1);
    const std::vector<int> brightness = decodedBrightness(format);
    ASSERT_EQ(brightness.size(), static_cast<std::size_t>(fps));
    for (int frame = 0; frame < fps; ++frame) {
        const int grey = 20 + frame * 8;
        // Adding 127 before the division rounds to the nearest value: grey 20 gives 16 + 4507 /
        // 255 = 33, grey 212 gives 16 + 46555 / 255 = 198.
        const int luma = 16 + (grey * 219 + 127) / 255;   // limited-range brightness of that grey
        EXPECT_NEAR(brightness[static_cast<std::size_t>(frame)], luma, 3) << "picture " << frame;
    }
    avformat_close_input(&format);
    std::filesystem::remove(path);
}

// Writing fails part-way (here the file may not grow past 64 KiB, as on a full disk): the failure comes back to the
// caller instead of a broken file reported as written.
TEST(CaptureMp4, AFullDiskIsReported)
{
    const std::filesystem::path path = scratch("quaver_capture_full.mp4");
    auto writeUntilFull = [&] {
        // Going past the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write itself fails instead, and that is the error the writer has
        // to pass on.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        // The limit holds for the whole process and, with the hard limit lowered too, an ordinary
        // process cannot raise it again. EXPECT_EXIT runs this lambda in a child process, so the
        // other tests keep their own limit.
        setrlimit(RLIMIT_FSIZE, &limit);
        char why[200] = "";
        constexpr int width = 64, height = 48;
        capture::mp4Writert* writer = capture::openMp4(path.c_str(), width, height, 25, why, sizeof why);
        if (!writer) std::_Exit(2);
        std::vector<std::uint8_t> picture(width * height * 4);
        bool accepted = true;
        for (int frame = 0; frame < 400 && accepted; ++frame) {
            for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 31 + frame * 57);   // noise
            accepted = capture::writeVideo(writer, picture.data());
        }
        // The exit code is turned round: 0 means closeMp4 reported the failure, 1 that it claimed
        // success, and 2 above that the file never opened. closeMp4 has to return false even when
        // writeVideo has already refused a picture.
        std::_Exit(capture::closeMp4(writer) ? 1 : 0);
    };
    EXPECT_EXIT(writeUntilFull(), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove(path);
}

TEST(CaptureMp4, AnUnwritablePlaceIsReported)
{
    char why[200] = "";
    EXPECT_EQ(capture::openMp4("/nonexistent-folder/x.mp4", 64, 48, 25, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "cannot create the file");
}

// Owns the three output planes together with the view that points into them. A copy's view would
// still point at the original's vectors, so pass the view on rather than copying the struct.
struct planest {
    std::vector<std::uint8_t> y, u, v;
    capture::yuvPlanest view;
    // Chroma sizes are rounded up so that an odd last column or row still gets a sample: 17 x 9
    // needs 9 x 5 = 45. The view is declared after the vectors because its pointers need them
    // built first.
    planest(int width, int height)
        : y(static_cast<std::size_t>(width * height)), u(static_cast<std::size_t>((width + 1) / 2 * ((height + 1) / 2))), v(u.size()),
          view{y.data(), u.data(), v.data(), width, (width + 1) / 2, (width + 1) / 2}
    {
    }
};

// 2 x 2 pictures of one colour against BT.601 studio-range values (within 1).
TEST(CaptureYuv, PrimaryColoursGetStudioRangeValues)
{
    const struct {
        std::uint8_t b, g, r;
        int y, u, v;
    } cases[] = {
        {0, 0, 0, 16, 128, 128},    {255, 255, 255, 235, 128, 128}, {0, 0, 255, 81, 90, 240},
        {0, 255, 0, 145, 54, 34},   {255, 0, 0, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> picture = {c.b, c.g, c.r, 255, c.b, c.g, c.r, 255, c.b, c.g, c.r, 255, c.b, c.g, c.r, 255};
        planest out(2, 2);
        capture::bgraToYuv420(picture.data(), 2, 2, out.view);
        for (std::uint8_t y : out.y) EXPECT_NEAR(y, c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(out.u[0], c.u, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(out.v[0], c.v, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// The read-back's bottom row comes first; the planes start with the picture's top.
TEST(CaptureYuv, TheLastSourceRowIsTheTop)
{
    constexpr int width = 16, height = 4;
    std::vector<std::uint8_t> picture(width * height * 4, 0);
    std::fill(picture.end() - width * 4, picture.end(), 255);   // the last row: white
    planest out(width, height);
    capture::bgraToYuv420(picture.data(), width, height, out.view);
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(out.y[static_cast<std::size_t>(x)], 235);
        EXPECT_EQ(out.y[static_cast<std::size_t>(width + x)], 16);
    }
}

// The vector pass gives the scalar pass's bytes at every size, odd edges included.
TEST(CaptureYuv, VectorPassMatchesTheScalarOne)
{
    const std::array<int, 2> sizes[] = {{640, 480}, {17, 9}, {8, 2}, {1, 1}, {9, 3}, {24, 1}, {15, 16}};
    std::uint32_t seed = 12345;
    for (const auto& [width, height] : sizes) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height * 4));
        // A fixed seed gives the same pictures on every run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        for (auto& byte : picture) byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        planest vector(width, height), scalar(width, height);
        capture::bgraToYuv420(picture.data(), width, height, vector.view);
        capture::bgraToYuv420Scalar(picture.data(), width, height, scalar.view);
        EXPECT_EQ(vector.y, scalar.y) << width << "x" << height;
        EXPECT_EQ(vector.u, scalar.u) << width << "x" << height;
        EXPECT_EQ(vector.v, scalar.v) << width << "x" << height;
    }
}

TEST(CapturePng, RowsAreTurnedAndChannelsReordered)
{
    const std::filesystem::path path = scratch("quaver_capture_test.png");
    // 2 x 2, bottom row first: bottom-left blue, bottom-right green, top-left red, top-right white.
    const std::uint8_t bgra[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(capture::writePng(path.c_str(), 2, 2, bgra));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // The read has to begin first, since that step fills in the file's own format; setting another
    // one here makes the finishing step convert to three bytes a pixel, hence rows of 6 bytes.
    image.format = PNG_FORMAT_RGB;
    std::uint8_t rgb[12];
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb, 6, nullptr));
    const std::uint8_t expected[] = {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(rgb, rgb + 12), std::vector<std::uint8_t>(expected, expected + 12));
    std::filesystem::remove(path);
}

}  // namespace
