// tga_test.cpp -- TGA pictures: pixel order, alpha, the buffer size and the files that are refused.
#include <gtest/gtest.h>

#include <string>

#include "image_fixture.h"
#include "support/source_line.h"

namespace {

using namespace image_test;

// Feeds small hand-made TGA files to the loader and to checkTGA, and checks the pixel words, the
// record and the refusal messages. Each load goes through files and publish(), so a changed file
// has to be published again before it is read. Refused files run through both paths: the loader
// reports on stderr and leaves the record empty, while the check writes the same reason into a
// buffer.
TEST_F(Images, A24BitTgaGivesOpaqueRgbPixelsInFileOrder)
{
    // Blue, green, red per pixel; the bottom row first, as stored.
    files["small.tga"] = makeTga(3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    publish();
    imaget* image = newImage();
    // A non-zero start value, so the 0 expected below shows that the loader sets the field itself.
    image->format = 0x2FF;
    lib->loadTGA("small.tga", image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->format, 0u);
    // The first file byte, blue, lands in the third byte of the word: 1, 2, 3 becomes 0xFF010203.
    // Rows are packed at width 3, so the second row starts at index 3 with 0x0A0B0C.
    const std::uint32_t expected[] = {0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu, 0xFF0D0E0Fu, 0xFF101112u};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixelWord(image, i), expected[i]) << i;
    EXPECT_EQ(bufferBytes(image), 4 * 3 * 4) << "4 x 2 pixels and the row below for the resampler";
}

TEST_F(Images, A32BitTgaKeepsItsAlpha)
{
    files["alpha.tga"] = makeTga(2, 1, 32, {10, 20, 30, 40, 50, 60, 70, 80});
    publish();
    imaget* image = newImage();
    lib->loadImage("alpha.tga", image);
    // The fourth file byte becomes the top byte: 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28.
    EXPECT_EQ(pixelWord(image, 0), 0x280A141Eu);
    EXPECT_EQ(pixelWord(image, 1), 0x50323C46u);
    EXPECT_EQ(image->format, imageLoaded);
}

TEST_F(Images, TgaFilesThatDoNotHoldTheirPixelsAreRefused)
{
    std::vector<std::uint8_t> header = makeTga(4, 4, 32, {});
    std::vector<std::uint8_t> negative = makeTga(4, 4, 32, std::vector<std::uint8_t>(64));
    // Bytes 14 and 15 hold the height, low byte first, so 4 becomes 0xFF04, which is -252 as a
    // signed 16-bit number. All 64 pixel bytes are present, so only the height can be the reason.
    negative[15] = 0xFF;   // height -252
    // The short files miss by a single byte: 17 of 18 header bytes, 63 of 4 * 4 * 4 and 47 of 4 *
    // 4 * 3.
    const struct {
        std::vector<std::uint8_t> file;
        const char* problem;
    } cases[] = {
        {std::vector<std::uint8_t>(17, 0), "too few for a TGA header"},
        {makeTga(4, 4, 32, std::vector<std::uint8_t>(63)), "too few for 4x4 pixels of 32 bits"},
        {makeTga(4, 4, 24, std::vector<std::uint8_t>(47)), "too few for 4x4 pixels of 24 bits"},
        {makeTga(0, 4, 32, {}), "is 0x4 pixels"},
        {makeTga(1025, 1, 24, std::vector<std::uint8_t>(1025 * 3)), "is 1025x1 pixels"},
        {negative, "is 4x-252 pixels"},
    };
    for (const auto& c : cases) {
        files["bad.tga"] = c.file;
        publish();
        imaget* image = newImage();
        ::testing::internal::CaptureStderr();
        lib->loadTGA("bad.tga", image);
        const std::string reported = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(reported.find("TGA error: bad.tga"), std::string::npos) << reported;
        EXPECT_NE(reported.find(c.problem), std::string::npos) << reported;
        EXPECT_FALSE(image->raw) << c.problem;
        EXPECT_EQ(image->width, 0) << c.problem;
        char problem[200] = "";
        EXPECT_FALSE(image::checkTGA(c.file, problem, sizeof problem)) << c.problem;
        EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
    }
    char problem[200] = "";
    // 48 bytes are exactly enough, one more than the refused 47.
    EXPECT_TRUE(image::checkTGA(makeTga(4, 4, 24, std::vector<std::uint8_t>(48)), problem, sizeof problem)) << problem;
}

TEST_F(Images, AMissingTgaIsReportedByTheCheckedLoad)
{
    // The report quotes the call and its line number, so the line is looked up in the source
    // instead of being written here. The text must match tga.cpp character for character.
    const int line = testing_support::sourceLine("src/image/tga.cpp", "interfaces.file->loadFileToTemp(tgafile)");
    // Without a line found, the expected message below would be meaningless.
    ASSERT_GT(line, 0);
    imaget* image = newImage();
    ::testing::internal::CaptureStderr();
    lib->loadTGA("nowhere.tga", image);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("unexpected error!: interfaces.file->loadFileToTemp(tgafile) (file tga(" + std::to_string(line) +
                            ")) returned 0x0"),
              std::string::npos)
        << reported;
    // The failed load has been reported once already; the size checks must not add a second
    // message about the same file.
    EXPECT_EQ(reported.find("TGA error"), std::string::npos) << "one report per problem";
    EXPECT_FALSE(image->raw);
}

}  // namespace
