// capture_test.cpp -- the recorder's MP4 and PNG writers, read back with libavformat and libpng.
#include "clip/capture_local.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Writes a one-second MP4 and a 2 x 2 PNG through the capture functions and reads both back with
// libavformat and libpng. The MP4 test looks at the streams' codecs, width, sample rate and the
// duration, and decodes no picture. The PNG test compares every pixel, and a path in a folder that
// does not exist must give a null writer and a reason.
std::filesystem::path scratch(const char* name) { return std::filesystem::temp_directory_path() / name; }

TEST(CaptureMp4, OneSecondOfPicturesAndSoundIsAPlayableFile)
{
    const std::filesystem::path path = scratch("quaver_capture_test.mp4");
    char why[200] = "";
    constexpr int width = 64, height = 48, fps = 25;
    capture::mp4Writert* writer = capture::openMp4(path.c_str(), width, height, fps, why, sizeof why);
    ASSERT_NE(writer, nullptr) << why;
    std::vector<std::uint8_t> picture(width * height * 4);
    std::vector<std::int16_t> sound(2 * 44100 / fps);
    for (int frame = 0; frame < fps; ++frame) {
        // The sum wraps at 256, so the pattern shifts by 7 with each picture. Its exact values do
        // not matter, as nothing below compares them.
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i + frame * 7);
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
    // libavformat counts the duration in units of AV_TIME_BASE per second. The tolerance leaves
    // room for AAC coding whole blocks of samples, which need not end exactly at one second.
    EXPECT_NEAR(format->duration / static_cast<double>(AV_TIME_BASE), 1.0, 0.1);
    avformat_close_input(&format);
    std::filesystem::remove(path);
}

TEST(CaptureMp4, AnUnwritablePlaceIsReported)
{
    char why[200] = "";
    EXPECT_EQ(capture::openMp4("/nonexistent-folder/x.mp4", 64, 48, 25, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "cannot create the file");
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
    image.format = PNG_FORMAT_RGB;
    std::uint8_t rgb[12];
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb, 6, nullptr));
    // The source's last row comes out first, with blue and red exchanged: red and white, then blue
    // and green. Red, stored as 0, 0, 255, reads back as 255, 0, 0.
    const std::uint8_t expected[] = {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(rgb, rgb + 12), std::vector<std::uint8_t>(expected, expected + 12));
    std::filesystem::remove(path);
}

}  // namespace
