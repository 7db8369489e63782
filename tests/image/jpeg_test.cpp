// jpeg_test.cpp -- JPEG decoding: row order, components, the skipped full-screen size, odd data and the decoder's
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "image/image_local.h"
#include "image_fixture.h"

namespace {

using namespace image_test;

// Drives the JPEG loader and the whole-file check with pictures compressed in memory, then
// compares the decoded size, pixels, log lines and stderr text. A case either stores its bytes in
// files, calls publish() and loads by name, or wraps the bytes with encoded() and calls parseJPEG.
// Colours that compression may shift are compared through near(). Two cases ask the static heap
// for 16 bytes before and after decoding, and take a distance of exactly 16 between the answers as
// proof that nothing stayed allocated in between.
std::vector<std::uint8_t> redOverBlue()   // 16 x 8: red top half, blue bottom half
{
    // Green (c == 1) is 0 throughout. Otherwise a sample is 255 when both tests agree: y = 2, c =
    // 0 gives true == true, and y = 5, c = 2 gives false == false, while y = 5, c = 0 gives 0.
    return makeJpeg(16, 8, 3, [](int, int y, int c) { return (y < 4) == (c == 0) && c != 1 ? 255 : 0; });
}

// The record movie bitmaps come in: JPEG data at raw.
imaget* encoded(imaget* image, std::vector<std::uint8_t>& data)
{
    // raw borrows the vector's storage, so the vector must outlive the decode and must not be
    // resized before it.
    image->format = 2;
    image->raw = data.data();
    image->size = static_cast<std::int32_t>(data.size());
    return image;
}

// JPEG is lossy, so each of the four bytes may be off by up to 8; one byte further away fails the
// whole pixel.
bool near(std::uint32_t pixel, std::uint32_t expected)
{
    // Both bytes become int before the subtraction, because an unsigned difference would wrap when
    // the pixel is the darker one.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>(pixel >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)) > 8) return false;
    return true;
}

TEST_F(Images, LoadJpegTurnsThePictureOverParseJpegDoesNot)
{
    files["pic.jpg"] = redOverBlue();
    publish();
    imaget* loaded = newImage();
    lib->loadJPEG("pic.jpg", loaded);
    ASSERT_EQ(loaded->width, 16);
    ASSERT_EQ(loaded->height, 8);
    EXPECT_EQ(loaded->format, 0u);
    EXPECT_EQ(loaded->size, static_cast<std::int32_t>(files["pic.jpg"].size()));
    // 16 and 8 are powers of two already, so only the extra row is added: 16 * 9 * 4 = 576 bytes.
    EXPECT_EQ(bufferBytes(loaded), 16 * 9 * 4) << "w2n x (h2n + 1) pixels";
    // Red sits in the lowest byte, then green, blue and alpha, so blue reads 0xFFFF0000. Index 0
    // starts the first stored row and 16 * 7 the last; the two expectations swap for parseJPEG
    // below.
    EXPECT_TRUE(near(pixelWord(loaded, 0), 0xFFFF0000u)) << std::hex << pixelWord(loaded, 0);          // blue, bottom row
    EXPECT_TRUE(near(pixelWord(loaded, 16 * 7), 0xFF0000FFu)) << std::hex << pixelWord(loaded, 16 * 7);   // red, top row

    std::vector<std::uint8_t> data = redOverBlue();
    imaget* parsed = encoded(newImage(), data);
    lib->parseJPEG(parsed);
    EXPECT_EQ(parsed->format, 0u);
    EXPECT_TRUE(near(pixelWord(parsed, 0), 0xFF0000FFu)) << std::hex << pixelWord(parsed, 0);
    EXPECT_TRUE(near(pixelWord(parsed, 16 * 7), 0xFFFF0000u)) << std::hex << pixelWord(parsed, 16 * 7);
}

TEST_F(Images, AGreyPixelFillsTheMissingBytesWith255)
{
    std::vector<std::uint8_t> data = makeJpeg(8, 8, 1, [](int, int, int) { return 100; });
    imaget* image = encoded(newImage(), data);
    lib->parseJPEG(image);
    const auto* bytes = static_cast<const std::uint8_t*>(image->raw.ptr);
    // The flat grey has no colour conversion to pass through, so the bytes are compared exactly.
    // Only byte 0 comes from the picture.
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{100, 255, 255, 255}));
}

TEST_F(Images, OnlyExactly640By480IsSkipped)
{
    files["full.jpg"] = flatJpeg(640, 480);
    files["tall.jpg"] = flatJpeg(640, 481);
    publish();
    imaget* skipped = newImage();
    lib->loadImage("full.jpg", skipped);
    // A skipped picture still ends as a usable 1 x 1 record, with raw pointing at the shared
    // temparea instead of a buffer of its own.
    EXPECT_EQ(skipped->width, 1);
    EXPECT_EQ(skipped->height, 1);
    EXPECT_EQ(skipped->format, imageLoaded);
    EXPECT_EQ(skipped->raw.ptr, interfaces.mem->temparea.ptr);
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "warning: skipping image!\n"), 1);

    // Drops the warning of the first load, so the count at the end covers the second picture
    // alone.
    logLines.clear();
    imaget* decoded = newImage();
    lib->loadImage("tall.jpg", decoded);
    EXPECT_EQ(decoded->width, 640);
    EXPECT_EQ(decoded->height, 481);
    // 640 rounds up to 1024 and 481 to 512, plus one row: 1024 * 513 * 4 bytes.
    EXPECT_EQ(bufferBytes(decoded), 1024 * 513 * 4);
    // The rows are packed at the picture's own width, not at the 1024 of the buffer, so the last
    // pixel is at 640 * 481 - 1.
    EXPECT_TRUE(near(pixelWord(decoded, 640 * 481 - 1), 0xFFA06428u)) << std::hex << pixelWord(decoded, 640 * 481 - 1);
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "warning: skipping image!\n"), 0);
}

TEST_F(Images, DataStartingWithEndThenStartDecodesLikeTheImage)
{
    std::vector<std::uint8_t> plain = redOverBlue();
    // An end-of-image marker and a start-of-image marker, in front of a file that begins with its
    // own start marker. Plain libjpeg rejects data whose first marker is not the start.
    std::vector<std::uint8_t> prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    imaget* a = encoded(newImage(), plain);
    imaget* b = encoded(newImage(), prefixed);
    lib->parseJPEG(a);
    lib->parseJPEG(b);
    // Stops here if nothing was decoded, because b->raw would still point at the short compressed
    // data and the comparison would run past it.
    ASSERT_EQ(b->width, 16);
    EXPECT_TRUE(std::equal(static_cast<std::uint32_t*>(a->raw.ptr), static_cast<std::uint32_t*>(a->raw.ptr) + 16 * 8,
                           static_cast<std::uint32_t*>(b->raw.ptr)));
}

TEST_F(Images, TablesFollowedByAnAbbreviatedImageDecode)
{
    // A tables-only datastream, then the image without its tables, as libjpeg writes them.
    std::vector<std::uint8_t> data;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before the compressor is created, since creation itself
    // can report through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // With a null buffer jpeg_mem_dest allocates one with malloc and stores its address and length
    // here when the datastream is finished. The caller copies the bytes out and frees it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    cinfo.image_width = 8, cinfo.image_height = 8, cinfo.input_components = 1, cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    // Writes a complete datastream of tables and marks them as sent. Where it meets the image
    // below, the bytes are FF D9 FF D8, the same pair as in the prefixed case above.
    jpeg_write_tables(&cinfo);
    data.assign(out, out + size);
    std::free(out);
    // Without this reset the second datastream would be written into the buffer just freed.
    out = nullptr;
    jpeg_mem_dest(&cinfo, &out, &size);
    // FALSE leaves out the tables already marked as sent; TRUE would repeat them and the image
    // would decode without the first part.
    jpeg_start_compress(&cinfo, FALSE);
    std::vector<JSAMPLE> row(8, 77);
    for (int y = 0; y < 8; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    data.insert(data.end(), out, out + size);
    std::free(out);
    jpeg_destroy_compress(&cinfo);

    imaget* image = encoded(newImage(), data);
    lib->parseJPEG(image);
    EXPECT_EQ(image->width, 8);
    // 77 is 0x4D, in the low byte; the three missing bytes are 255. Index 63 is the last of the 8
    // x 8 pixels.
    EXPECT_TRUE(near(pixelWord(image, 63), 0xFFFFFF4Du)) << std::hex << pixelWord(image, 63);
}

TEST_F(Images, BadJpegDataIsReportedAndNeverReadPastItsEnd)
{
    std::vector<std::uint8_t> good = redOverBlue();

    // Losing the tail is only a warning to libjpeg, so the record is still filled in, unlike in
    // the two cases after it.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 40);
    imaget* truncated = encoded(newImage(), cut);
    ::testing::internal::CaptureStderr();
    lib->parseJPEG(truncated);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Premature end of JPEG file"), std::string::npos);
    EXPECT_EQ(truncated->width, 16) << "the part that was there is decoded";

    // A valid start marker followed by bytes that form no marker, so decoding fails before any
    // size is known.
    std::vector<std::uint8_t> garbage = {0xFF, 0xD8, 0x12, 0x34, 0x56};
    imaget* bad = encoded(newImage(), garbage);
    ::testing::internal::CaptureStderr();
    lib->parseJPEG(bad);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty()) << "libjpeg says what is wrong";
    EXPECT_EQ(bad->width, 0);
    EXPECT_EQ(bad->format, 2u) << "the record is unchanged";
    EXPECT_EQ(bad->raw.ptr, garbage.data());

    // This file is intact; its width alone gets it refused.
    std::vector<std::uint8_t> wide = flatJpeg(1100, 8);
    imaget* tooWide = encoded(newImage(), wide);
    ::testing::internal::CaptureStderr();
    lib->parseJPEG(tooWide);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("JPEG error: 1100x8 pixels"), std::string::npos);
    EXPECT_EQ(tooWide->width, 0);

    std::vector<std::uint8_t> again = redOverBlue();   // the decompressor is whole again after every error
    imaget* after = encoded(newImage(), again);
    lib->parseJPEG(after);
    EXPECT_EQ(after->width, 16);
}

// The whole-file check passes what decodes to its last row and fails, with the reason, what the loader refuses or
// cuts short; it prints nothing and leaves the show's heaps alone.
TEST_F(Images, TheJpegCheckDecodesTheWholePicture)
{
    // The expected texts are fragments: the loop searches for them inside the message, and a null
    // one means the file must pass.
    const std::vector<std::uint8_t> good = redOverBlue(), grey = makeJpeg(8, 8, 1, [](int, int, int) { return 9; });
    std::vector<std::uint8_t> prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
    prefixed.insert(prefixed.end(), good.begin(), good.end());
    const struct {
        std::vector<std::uint8_t> file;
        const char* problem;   // null: passes
    } cases[] = {
        {good, nullptr},
        {grey, nullptr},
        {prefixed, nullptr},
        {std::vector<std::uint8_t>(good.begin(), good.end() - 40), "Premature end"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), "Premature end"},
        {{0xFF, 0xD8, 0x12, 0x34, 0x56}, "not a JPEG picture the player decodes: "},
        {{'G', 'I', 'F', '8'}, "Not a JPEG file"},
        {flatJpeg(1100, 8), "1100x8 pixels of 3 components"},
    };
    // First of the two probes. The one after the loop must land directly behind these 16 bytes.
    auto* before = static_cast<std::uint8_t*>(interfaces.mem->malloc(16));
    for (const auto& c : cases) {
        char problem[200] = "";
        ::testing::internal::CaptureStderr();
        const bool passed = image::checkJPEG(c.file, problem, sizeof problem);
        // The reason belongs in the caller's buffer alone, so stderr must stay empty for refused
        // files too.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(passed, c.problem == nullptr) << problem;
        if (c.problem) {
            EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
        }
    }
    EXPECT_EQ(static_cast<std::uint8_t*>(interfaces.mem->malloc(16)), before + 16) << "nothing taken from the static heap";
    EXPECT_TRUE(logLines.empty()) << "nothing taken from the malloc emulation";
}

TEST_F(Images, TheDecoderTakesItsMemoryFromTheMallocEmulationAndGivesTheScanlineBack)
{
    std::vector<std::uint8_t> data = redOverBlue();   // made by libjpeg on the C heap: nothing logged
    EXPECT_TRUE(logLines.empty());
    auto* before = static_cast<std::uint8_t*>(interfaces.mem->malloc(16));
    // A local record instead of newImage(), so that parseJPEG is all that runs between the two
    // probes.
    imaget image{};
    lib->parseJPEG(encoded(&image, data));
    // rfind with position 0 tests only the start of the line, which makes it a prefix check.
    const auto requests = std::count_if(logLines.begin(), logLines.end(), [](const std::string& l) { return l.rfind("malloc ", 0) == 0; });
    EXPECT_GT(requests, 0) << "the malloc emulation logs every request";
    EXPECT_EQ(static_cast<std::uint8_t*>(interfaces.mem->malloc(16)), before + 16) << "the scanline buffer was released";
}

}  // namespace
