// image_test.cpp -- the power-of-two rule, the dispatch by name, the pixel operations and the resampler.
#include "image/image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/image_local.h"
#include "image_fixture.h"
#include "support/source_line.h"

namespace {

using namespace image_test;

TEST(Check2n, PowersGiveZeroOthersTheNextPowerAbove1024MinusOne)
{
    // Zero means the size can stay as it is. Sizes below 1 give 1, and anything above 1024 gives
    // -1, even 65536, which is itself a power of two.
    const struct {
        std::int32_t n, expected;
    } cases[] = {{1024, 0}, {1000, 1024}, {1025, -1}, {3, 4}, {0, 1}, {-7, 1}, {1, 0}, {2, 0}, {513, 1024}, {65536, -1}};
    for (const auto& c : cases) EXPECT_EQ(image::check2n(c.n), c.expected) << c.n;
}

TEST_F(Images, TheLetterAfterTheFirstDotPicksTheLoader)
{
    files["logo.JPG"] = flatJpeg(8, 8);
    files["pic.tga"] = makeTga(1, 1, 32, {1, 2, 3, 4});
    // The same valid picture under names that should pick no loader, so a failure to load can come
    // only from the name. In "a.b.tga" the letter after the first dot is b, "tga" has no dot, and
    // "tga." has nothing after it.
    files["a.b.tga"] = files["pic.tga"];
    files["tga"] = files["pic.tga"];
    files["tga."] = files["pic.tga"];
    // Packs the files as they are at this moment, so it has to follow the last assignment to
    // files.
    publish();
    const struct {
        const char* name;
        std::int32_t width;   // 0: nothing loaded
    } cases[] = {{"logo.JPG", 8}, {"pic.tga", 1}, {"a.b.tga", 0}, {"tga", 0}, {"tga.", 0}, {"missing.txt", 0}};
    // "missing.txt" has the same letter after its dot as "pic.tga", but no such member is in the
    // archive, so it covers a failed open rather than an unknown letter.
    for (const auto& c : cases) {
        // A fresh zeroed record for each name, so a width of 0 means that nothing was loaded and
        // not that an older value was kept.
        imaget* image = newImage();
        lib->loadImage(c.name, image);
        EXPECT_EQ(image->width, c.width) << c.name;
        // The flag is set even when nothing was loaded, so it can't be used to tell whether there
        // are pixels; width and raw can.
        EXPECT_EQ(image->format & imageLoaded, imageLoaded) << c.name;
        if (!c.width) {
            EXPECT_FALSE(image->raw) << c.name;
        }
    }
}

TEST_F(Images, PixelOperationsWorkOnLittleEndianWords)
{
    std::uint32_t words[2] = {0x11223344u, 0x00000000u};
    imaget image{.id = 0, .format = 0, .width = 2, .height = 1, .texture = 0, .size = 0, .raw = words};
    // Exchanges the lowest byte with the third and keeps the other two: 44 and 22 change places in
    // 0x11223344. A second call restores the word.
    lib->swapColors(&image);
    EXPECT_EQ(words[0], 0x11443322u);
    lib->swapColors(&image);
    // Complements the three low bytes and leaves the top one: 22, 33, 44 become DD, CC, BB while
    // 11 stays.
    lib->invertColors(&image);
    EXPECT_EQ(words[0], 0x11DDCCBBu);
    EXPECT_EQ(words[1], 0x00FFFFFFu);
    // Just the low byte of the argument is used, so 0x180 sets the top byte to 0x80.
    lib->addAlpha(&image, 0x180);
    EXPECT_EQ(words[0], 0x80DDCCBBu);
    EXPECT_EQ(words[1], 0x80FFFFFFu);

    // The alpha source has one byte per pixel, not a word, and each byte replaces the top byte of
    // the pixel with the same index.
    std::uint8_t alpha[2] = {0x12, 0xFE};
    imaget source{.id = 0, .format = 0, .width = 2, .height = 1, .texture = 0, .size = 0, .raw = alpha};
    lib->image2Alpha(&image, &source);
    EXPECT_EQ(words[0], 0x12DDCCBBu);
    EXPECT_EQ(words[1], 0xFEFFFFFFu);
}

// A sample that falls exactly on a pixel has weight 32767, not 32768, so (2b x 32767) >> 16 gives
// b - 1 for bytes from 1 to 255, and 0 for 0. For 255 that is 16711170 >> 16 = 254.
TEST_F(Images, ResamplingToTheOwnSizeDarkensEveryNonZeroByteByOne)
{
    std::vector<std::uint32_t> pixels(7 * 6);   // 7 x 5 and the row below
    // A fixed seed gives the same pixels in every run.
    std::mt19937 random(5);
    for (auto& p : pixels) p = random();
    pixels[0] = 0x00010000u;   // bytes 0, 0, 1, 0
    pixels[1] = 0xFFFFFFFFu;
    // The result is written over the source, so the old values have to be copied first.
    const std::vector<std::uint32_t> before = pixels;
    imaget image{.id = 0, .format = 0, .width = 7, .height = 5, .texture = 0, .size = 0, .raw = pixels.data()};
    // A height of 0 means keep the present one, as the check for 5 below confirms.
    lib->resample(&image, 7, 0);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 5);
    // Only the 35 pixels of the picture are compared; the sixth row is there for the filter to
    // read.
    for (int i = 0; i < 7 * 5; ++i) {
        std::uint32_t expected = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t b = before[i] >> shift & 0xFF;
            expected |= (b ? b - 1 : 0) << shift;
        }
        ASSERT_EQ(pixels[i], expected) << "pixel " << i;
    }
}

// A 2 x 1 picture stretched to 4 x 1 samples at 0, 1/2, 1 and 3/2 pixels: the last column's right-hand sample is the
// next pixel in memory, here the first pixel of the row below the picture.
TEST_F(Images, TheLastColumnBlendsWithTheNextPixelInMemory)
{
    // The array serves as source and result: four words are just enough for the 4 x 1 output. All
    // values fit in the lowest byte, so the other channels stay 0.
    std::uint32_t pixels[4] = {0, 200, 100, 0};   // the picture, then the row below it
    imaget image{.id = 0, .format = 0, .width = 2, .height = 1, .texture = 0, .size = 0, .raw = pixels};
    lib->resample(&image, 4, 0);
    // (2b x w) >> 16 per sample: w = 16383 / 16384 at half a pixel, 32767 at a whole one.
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[1], 100u);         // 0 x 16383 + 400 x 16384
    EXPECT_EQ(pixels[2], 199u);         // 400 x 32767
    EXPECT_EQ(pixels[3], 99u + 50u);    // 400 x 16383, then 200 x 16384 from the row below
}

TEST_F(Images, VectorAndScalarFiltersGiveTheSameBytes)
{
    // The sizes cover enlarging, shrinking, a mix of both, a single source pixel and a single
    // result pixel.
    const struct {
        int fromWidth, fromHeight, toWidth, toHeight;
    } cases[] = {{1000, 1000, 1024, 1024}, {3, 2, 4, 2}, {200, 100, 256, 128}, {17, 5, 3, 9}, {1, 1, 8, 8}, {640, 3, 1, 1}};
    std::mt19937 random(11);
    for (const auto& c : cases) {
        // Besides the picture there must be readable pixels to the right of and below its last
        // one, because the filter blends with those neighbours.
        std::vector<std::uint32_t> source(static_cast<std::size_t>(c.fromWidth * (c.fromHeight + 1) + 1 + 5 * c.fromHeight));
        for (auto& p : source) p = random();
        std::vector<std::uint32_t> scalar(static_cast<std::size_t>(c.toWidth * c.toHeight)), vector(scalar.size());
        // Steps are source pixels per result pixel in units of 1/32768, cut to whole numbers: 1000
        // to 1024 gives 32000, and 17 to 3 gives 185685.
        image::resampleJobt job{.source = source.data(), .srcWidth = c.fromWidth, .destination = scalar.data(),
                                .width = c.toWidth, .height = c.toHeight,
                                .xstep = static_cast<std::int32_t>(static_cast<double>(c.fromWidth) / c.toWidth * 32768.0),
                                .ystep = static_cast<std::int32_t>(static_cast<double>(c.fromHeight) / c.toHeight * 32768.0)};
        image::resampleScalar(job);
        // Everything but the destination stays the same, so any difference comes from the filter
        // itself.
        job.destination = vector.data();
        image::resampleVector(job);
        EXPECT_EQ(scalar, vector) << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight;
    }
}

TEST_F(Images, AdjustTo2nResamplesOnlyWhatIsNotAPowerOfTwoAndSaysSo)
{
    // The logged target sizes are check2n's raw answers, so 0 there marks a side that needs no
    // change: 200x256 is logged as "256x0" yet ends as 256 x 256.
    const struct {
        int width, height;
        std::vector<std::string> log;
        int newWidth, newHeight;
    } cases[] = {
        {256, 256, {}, 256, 256},
        {200, 256, {"warning! resizing picture! ", "from 200x256 to 256x0\n"}, 256, 256},
        {3, 2, {"warning! resizing picture! ", "from 3x2 to 4x0\n"}, 4, 2},
        {64, 100, {"warning! resizing picture! ", "from 64x100 to 0x128\n"}, 64, 128},
    };
    for (const auto& c : cases) {
        // Resizing happens in place, so the buffer is sized for the enlarged picture and one row
        // more: 64 x 100 gets 64 x 129 words. The flat colour makes the expected result
        // independent of the sampling position.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image::size2n(c.width) * (image::size2n(c.height) + 1)), 0x80808080u);
        imaget image{.id = 0, .format = 0, .width = c.width, .height = c.height, .texture = 0, .size = 0, .raw = pixels.data()};
        // Lines from the case before would otherwise be compared too.
        logLines.clear();
        lib->adjustTo2n(&image);
        EXPECT_EQ(logLines, c.log) << c.width << "x" << c.height;
        EXPECT_EQ(image.width, c.newWidth);
        EXPECT_EQ(image.height, c.newHeight);
        EXPECT_EQ(pixels[0], c.log.empty() ? 0x80808080u : 0x7F7F7F7Fu) << "resampled pixels are one step darker";
    }
}

TEST_F(Images, AdjustTo2nReportsAPictureTooLargeAndKeepsOnePixel)
{
    std::vector<std::uint32_t> pixels(2000 * 3, 0x01020304u);
    imaget image{.id = 0, .format = 0, .width = 2000, .height = 2, .texture = 0, .size = 0, .raw = pixels.data()};
    // Looks up where the check stands in the source, so the expected message stays right when
    // lines move in image.cpp. The text must match that source exactly, and the next line ends the
    // test if it wasn't found.
    const int line = testing_support::sourceLine("src/image/image.cpp", "(int)(newWidth = check2n(image->width))!=-1");
    ASSERT_GT(line, 0);
    ::testing::internal::CaptureStderr();
    lib->adjustTo2n(&image);
    // Ends the capture before any check, so that failure messages reach the real error output.
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("(int)(newWidth = check2n(image->width))!=-1 (file image(" + std::to_string(line) + ")) returned 0x0"),
              std::string::npos)
        << reported;
    // A height of 2 is a power of two and gives 0, not -1, so only the width is reported.
    EXPECT_EQ(reported.find("newHeight"), std::string::npos);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    // The picture shrinks to its first pixel without resampling; otherwise the bytes would be one
    // step darker, as in the test above.
    EXPECT_EQ(pixels[0], 0x01020304u);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(Images, ARecordWithoutPixelsIsLeftAlone)
{
    imaget* image = newImage();   // as after loading a name that loads nothing
    // check2n(0) is 1, so going by the size alone this record would be enlarged to 1 x 1 and
    // logged; the missing pixels have to stop it first.
    lib->adjustTo2n(image);
    // Explicit target sizes must not get past that rule either: the record keeps 0 x 0 instead of
    // taking 4 x 4.
    lib->resample(image, 4, 4);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_TRUE(logLines.empty());
}

}  // namespace
