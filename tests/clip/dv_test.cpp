// dv_test.cpp -- DV clips: the loader and its check, decoding against ffmpeg's own pictures, the playback clock,
// interleaved clips, and frames that do not decode.
#include <cstring>
#include <random>

#include "clip/dv_format.h"
#include "clip_fixture.h"
#include "image/image.h"

using namespace cliptest;

namespace {

// Runs DV clips from file bytes to finished pictures and checks every stage on the way. Most tests
// wrap a stream coded by ffmpeg, or filler bytes where only the file's layout matters, into a DV
// file held in memory, open it with begin and then decode by frame number, by getNextFrame or by
// the clock. The picture lands in clip->image and is compared with ffmpeg's own decoding. Coded
// frames may build on earlier ones, so the tests decode from frame 0 upwards. The layer header and
// colour conversion tests call their functions directly, without the engine.
dvtool::streamt garbageStream(std::initializer_list<std::size_t> sizes)
{
    dvtool::streamt s{.width = 16, .height = 16, .frames = {}};
    std::uint8_t fill = 1;
    for (const std::size_t size : sizes) s.frames.emplace_back(size, fill++);
    return s;
}

// Overwrites four bytes in place, lowest byte first, so the word must lie inside the file: 1000
// becomes E8 03 00 00. The cast to unsigned makes -1 four FF bytes.
void putWord(std::vector<std::uint8_t>& file, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

TEST_F(Clip, FramesFollowTheTableInOrder)
{
    clipt* clip = begin(dvtool::writeDV(garbageStream({100, 50, 20})));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->numFrames, 3);
    const std::uint8_t* file = clip->frameTable[0].data - 88;
    EXPECT_EQ(std::memcmp(file, "DV!!", 4), 0) << "frame 0 sits at offset 88, right after the table";
    // The 64-byte header and three table entries of 8 bytes end at 88. Each frame then starts
    // where the one before it ends: 88 + 100 = 188, and 188 + 50 = 238.
    const std::ptrdiff_t offsets[] = {88, 188, 238};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(clip->frameTable[i].data - file, offsets[i]) << i;
        EXPECT_EQ(clip->frameTable[i].data[0], i + 1) << "the frame's own bytes";
    }
    EXPECT_EQ(clip->frameTable[2].size, 20);
    EXPECT_EQ(clip->image.width, 16);
    EXPECT_EQ(clip->image.format, imageBGRA);
}

TEST_F(Clip, BadFilesAreReportedAndGiveNoClip)
{
    const std::vector<std::uint8_t> good = dvtool::writeDV(garbageStream({10, 10}));
    struct caset {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        const char* report;
    };
    // The good file is 64 + 2 * 8 + 20 = 100 bytes long. A size of 11 in the second table entry
    // makes that frame run from 90 to 101, one byte too far, so the check is tested right at its
    // edge.
    const caset cases[] = {
        {"magic", [](auto& f) { f[3] = '?'; }, "DV error: bad.dv not a DV file!"},
        {"short", [](auto& f) { f.resize(40); }, "shorter than the 64-byte header"},
        {"no frames", [](auto& f) { putWord(f, dv::numFramesOffset, 0); }, "the clip has no frames"},
        {"table offset", [](auto& f) { putWord(f, dv::tableOffset, 8); }, "its offset is not 0"},
        {"table past end", [](auto& f) { putWord(f, dv::numFramesOffset, 1000); }, "frame table runs past the end"},
        {"frame past end", [](auto& f) { putWord(f, dv::headerSize + dv::entrySize, 11); }, "frame's data runs past"},
        {"negative frame", [](auto& f) { putWord(f, dv::headerSize, -1); }, "negative size"},
        {"width", [](auto& f) { putWord(f, dv::widthOffset, 0); }, "not 1 to 1024 pixels"},
        {"height", [](auto& f) { putWord(f, dv::heightOffset, 1025); }, "not 1 to 1024 pixels"},
    };
    files()["good.dv"] = good;
    EXPECT_NE(interfaces.dv->loadDV("good.dv"), nullptr);
    for (const caset& c : cases) {
        // Every case starts from a new copy of the good file, which was shown to load just above,
        // so a refusal comes from this one change alone.
        std::vector<std::uint8_t> bad = good;
        c.spoil(bad);
        files()["bad.dv"] = bad;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(interfaces.dv->loadDV("bad.dv"), nullptr) << c.name;
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.report), std::string::npos) << c.name << ": " << out;
        EXPECT_NE(out.find("bad.dv"), std::string::npos) << c.name << ": " << out;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(interfaces.dv->loadDV("missing.dv"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("size = interfaces.file->loadFileToTemp(dvfile) (file dv("),
              std::string::npos);
}

// A clip whose header gives another frame size than its coded stream would play black: the check the loader and the
// tools share refuses it, naming both sizes. The stream's size is in the layer header its first frame carries.
TEST_F(Clip, AHeaderSizeOtherThanTheStreamsIsRefused)
{
    const std::vector<std::uint8_t> good = dvFromStream(ffmpegStream("size160.m4v", "testsrc", 160, 120, 2));
    // Both wrong sizes are within the allowed 1 to 1024, so only the comparison with the coded
    // stream can refuse them. The last case differs in height alone, which shows that a matching
    // width is not enough.
    const struct {
        std::int32_t width, height;
        const char* report;   // null: loads
    } cases[] = {
        {160, 120, nullptr},
        {128, 128, "the header gives 128 x 128 pixels, the coded stream 160 x 120"},
        {160, 128, "the header gives 160 x 128 pixels, the coded stream 160 x 120"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file = good;
        putWord(file, dv::widthOffset, c.width);
        putWord(file, dv::heightOffset, c.height);
        files()["sized.dv"] = file;
        ::testing::internal::CaptureStderr();
        const clipt* clip = interfaces.dv->loadDV("sized.dv");
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(clip != nullptr, !c.report) << c.width << " x " << c.height;
        if (c.report) EXPECT_NE(out.find(std::string("DV error: sized.dv: ") + c.report), std::string::npos) << out;
        else EXPECT_EQ(out, "");
    }
}

// The layer header read field by field: the optional parts before the size are stepped over, and a header that
// gives no size (another shape, a broken marker, bits cut short, none at all) gives none.
TEST(ClipLayer, TheSizeComesFromTheLayerHeader)
{
    using fieldst = std::vector<std::pair<std::uint32_t, int>>;   // (value, bits)
    // Writes the prefix, the start code 0, 0, 1, 0x20 and then the fields with their highest bits
    // first, running across byte borders. The plain fields followed by a rectangular shape begin
    // with the bytes 00 84. A last byte that is not full is padded with zero bits.
    const auto bitsOf = [](const std::vector<std::uint8_t>& prefix, const fieldst& fields) {
        std::vector<std::uint8_t> out = prefix;
        for (const std::uint8_t b : {0, 0, 1, 0x20}) out.push_back(b);
        std::uint64_t pending = 0;
        int count = 0;
        for (const auto& [value, bits] : fields)
            for (int i = bits - 1; i >= 0; --i) {
                pending = pending << 1 | (value >> i & 1u);
                if (++count == 8) out.push_back(static_cast<std::uint8_t>(pending)), pending = 0, count = 0;
            }
        if (count) out.push_back(static_cast<std::uint8_t>(pending << (8 - count)));
        return out;
    };
    // random access, object type, no identifier, square pixels, no control parameters
    const fieldst plain = {{0, 1}, {1, 8}, {0, 1}, {1, 4}, {0, 1}};
    // an identifier (verid, priority), extended pixel aspect (12:11), control parameters with the vbv's halves
    const fieldst rich = {{0, 1}, {1, 8}, {1, 1}, {2, 4}, {1, 3}, {15, 4}, {12, 8}, {11, 8}, {1, 1}, {1, 2}, {1, 1},
                          {1, 1}, {100, 15}, {1, 1}, {200, 15}, {1, 1}, {300, 15}, {1, 1}, {5, 3}, {400, 11}, {1, 1},
                          {500, 15}, {1, 1}};
    const auto join = [](fieldst a, const fieldst& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const fieldst size176 = {{0, 2}, {1, 1}, {30, 16}, {1, 1}, {0, 1}, {1, 1}, {176, 13}, {1, 1}, {144, 13}, {1, 1}};
    // rectangular, resolution 25 with a fixed increment of bit_width(24) = 5 bits
    const fieldst size352 = {{0, 2}, {1, 1}, {25, 16}, {1, 1}, {1, 1}, {1, 5}, {1, 1}, {352, 13}, {1, 1}, {288, 13}, {1, 1}};
    const std::vector<std::uint8_t> sequenceHeaders = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0};
    struct caset {
        const char* what;
        std::vector<std::uint8_t> data;
        std::int32_t width, height;   // 0: no size
    };
    const std::vector<std::uint8_t> whole = bitsOf({}, join(plain, size176));
    // The cut-short case drops two bytes because one would not reach the height. The fields take
    // 65 bits, so 9 bytes; the 7 that remain hold 56 bits, which end after 5 of the height's 13
    // bits.
    const caset cases[] = {
        {"plain", whole, 176, 144},
        {"after the sequence headers", bitsOf(sequenceHeaders, join(plain, size176)), 176, 144},
        {"every optional part", bitsOf({}, join(rich, size352)), 352, 288},
        {"binary shape", bitsOf({}, join(plain, {{2, 2}, {1, 1}, {30, 16}, {1, 1}, {0, 1}})), 0, 0},
        {"broken marker", bitsOf({}, join(plain, {{0, 2}, {1, 1}, {30, 16}, {1, 1}, {0, 1}, {1, 1}, {176, 13}, {0, 1}})), 0, 0},
        {"cut short", std::vector<std::uint8_t>(whole.begin(), whole.end() - 2), 0, 0},
        {"no layer header", sequenceHeaders, 0, 0},
    };
    for (const caset& c : cases) {
        // Both start at 0 and are compared even when layerSize returns false, so a refused header
        // must not leave a half-read size behind, such as the width before a broken marker.
        std::int32_t width = 0, height = 0;
        EXPECT_EQ(dv::layerSize(c.data, &width, &height), c.width != 0) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
    }
}

TEST_F(Clip, NullClipsAreRefusedAndStopsAreSafe)
{
    imaget image{};
    EXPECT_EQ(interfaces.dv->decBegin(nullptr, &image), -1);
    EXPECT_EQ(interfaces.dv->decDecode(nullptr, 0, &image), -1);
    EXPECT_EQ(interfaces.dv->getNextFrame(nullptr, &image), -1);
    dv_followClock(nullptr, 1.0f);
    interfaces.dv->freeSystem();   // nothing open
    EXPECT_EQ(image.raw.ptr, nullptr);
}

TEST_F(Clip, PicturesMatchFfmpegsDecoding)
{
    struct caset {
        const char* source;
        int width, height;
    };
    // MPEG-4 Part 2 codes blocks of 16 x 16 pixels. 48 x 24 and 34 x 18 do not fill their last
    // blocks, so the decoded area is larger than the picture and has to be cropped correctly.
    for (const caset c : {caset{"testsrc", 64, 32}, caset{"smptebars", 48, 24}, caset{"rgbtestsrc", 34, 18}}) {
        const fs::path stream = ffmpegStream(std::string(c.source) + ".m4v", c.source, c.width, c.height, 8);
        const auto reference = ffmpegPictures(stream, c.width, c.height);
        ASSERT_EQ(reference.size(), 8u) << c.source;
        clipt* clip = begin(dvFromStream(stream));
        ASSERT_NE(clip, nullptr);
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(interfaces.dv->getNextFrame(clip, &clip->image), n == 7 ? 1 : 0);
            const differencet d = difference(pixels(clip), reference[static_cast<std::size_t>(n)].data(),
                                             static_cast<std::size_t>(c.width) * c.height);
            EXPECT_LE(d.largest, 4) << c.source << " frame " << n;
            EXPECT_LT(d.mean, 1.0) << c.source << " frame " << n;
        }
        EXPECT_EQ(clip->nextFrame, 0) << "getNextFrame on the last frame wraps";
    }
}

TEST_F(Clip, InterleavedClipsDecodeAsEachAlone)
{
    const fs::path a = ffmpegStream("testsrc_12.m4v", "testsrc", 32, 32, 12), b = ffmpegStream("smptebars_12.m4v", "smptebars", 32, 32, 12);
    std::vector<std::vector<std::uint8_t>> alone[2];
    int which = 0;
    for (const fs::path& s : {a, b}) {
        clipt* clip = begin(dvFromStream(s), which ? "b.dv" : "a.dv");
        for (int n = 0; n < 12; ++n) {
            interfaces.dv->decDecode(clip, n, &clip->image);
            // The pixels are copied out because the next decode writes into the same image.
            alone[which].emplace_back(pixels(clip), pixels(clip) + 32 * 32 * 4);
        }
        ++which;
    }
    clipt* first = begin(dvFromStream(a), "a2.dv");
    clipt* second = begin(dvFromStream(b), "b2.dv");
    for (int n = 0; n < 12; ++n) {
        interfaces.dv->decDecode(first, n, &first->image);
        interfaces.dv->decDecode(second, n, &second->image);
        // The bytes must be identical here, with no tolerance as against ffmpeg: the same decoder
        // gets the same frames. Any state shared by the two clips would show up, since their
        // decoding takes turns.
        EXPECT_EQ(std::memcmp(pixels(first), alone[0][static_cast<std::size_t>(n)].data(), 32 * 32 * 4), 0) << n;
        EXPECT_EQ(std::memcmp(pixels(second), alone[1][static_cast<std::size_t>(n)].data(), 32 * 32 * 4), 0) << n;
    }
    // If both clips had the same pictures, a mix-up between them would go unnoticed above.
    EXPECT_NE(alone[0][5], alone[1][5]) << "the two clips differ";
}

TEST_F(Clip, FramesThatDoNotDecodeLeaveThePicture)
{
    const fs::path stream = ffmpegStream("testsrc_4.m4v", "testsrc", 32, 16, 4);
    dvtool::streamt s = dvtool::copy(stream);
    std::mt19937 random(7);
    s.frames[1].assign(300, 0);
    for (auto& byte : s.frames[1]) byte = static_cast<std::uint8_t>(random());
    s.frames[2].clear();   // a frame of no bytes
    clipt* clip = begin(dvtool::writeDV(s));
    ASSERT_NE(clip, nullptr);
    interfaces.dv->decDecode(clip, 0, &clip->image);
    const std::vector<std::uint8_t> first(pixels(clip), pixels(clip) + 32 * 16 * 4);
    // If frame 0 came out all zero, the comparisons below would hold for a decoder that never
    // draws anything.
    EXPECT_NE(std::count(first.begin(), first.end(), 0), static_cast<long>(first.size())) << "frame 0 has a picture";
    for (int n : {1, 2}) {
        interfaces.dv->decDecode(clip, n, &clip->image);
        EXPECT_EQ(std::memcmp(pixels(clip), first.data(), first.size()), 0) << n;
    }
    interfaces.dv->decEnd(clip);
    interfaces.dv->decDecode(clip, 3, &clip->image);   // a released instance decodes nothing
    EXPECT_EQ(std::memcmp(pixels(clip), first.data(), first.size()), 0);
}

// The texture upload resamples a clip that is not a power of two in place; the buffer holds the resampled picture
// and the next frame that brings no new picture shows the decoded one again.
TEST_F(Clip, TheImageHoldsThePowerOfTwoPicture)
{
    const fs::path stream = ffmpegStream("smptebars_3.m4v", "smptebars", 48, 24, 3);
    const auto reference = ffmpegPictures(stream, 48, 24);
    dvtool::streamt s = dvtool::copy(stream);
    s.frames[2].clear();
    clipt* clip = begin(dvtool::writeDV(s));
    interfaces.dv->decDecode(clip, 0, &clip->image);
    interfaces.dv->decDecode(clip, 1, &clip->image);
    const imaget before = clip->image;
    interfaces.image->adjustTo2n(&clip->image);
    EXPECT_EQ(clip->image.width, 64);
    EXPECT_EQ(clip->image.height, 32);
    // adjustTo2n has changed the recorded size to 64 x 32. The clip's own size goes back before
    // the next decode, which has to lay the picture out in rows of 48 pixels again.
    clip->image.width = before.width;
    clip->image.height = before.height;
    interfaces.dv->decDecode(clip, 2, &clip->image);
    EXPECT_LE(difference(pixels(clip), reference[1].data(), 48 * 24).largest, 4);
}

// Drawing a clip whose size is not a power of two resamples its picture in place for the texture; when the clock
// brings no new frame before the next drawing (a display faster than the clip, a second surface showing it), the
// picture is the decoded frame again, not the resampled one read as if it had the clip's size.
TEST_F(Clip, AFrameDrawnAgainWithoutANewDecodeIsTheDecodedOne)
{
    const fs::path stream = ffmpegStream("smptebars_3.m4v", "smptebars", 48, 24, 3);
    const auto reference = ffmpegPictures(stream, 48, 24);
    clipt* clip = begin(dvFromStream(stream));
    auto upload = [&] {   // what the texture upload does to the record
        const imaget entry = clip->image;
        interfaces.image->adjustTo2n(&clip->image);
        ASSERT_EQ(clip->image.width, 64);
        clip->image.width = entry.width;
        clip->image.height = entry.height;
    };
    dv_followClock(clip, 1.0f);
    // The clock is 1.5 frames past the start, so one whole frame is due: frame 0 is decoded and
    // nextFrame becomes 1. Times in the middle of a frame keep float rounding from tipping the
    // count.
    dv_followClock(clip, 1.0f + 1.5f / 30);
    ASSERT_EQ(clip->nextFrame, 1);
    upload();
    // 1.8 and 1.9 frames still round down to 1, so nothing new is due. Going round twice shows
    // that the decoded picture comes back after each upload, not just after the first.
    for (const float t : {1.8f, 1.9f}) {
        dv_followClock(clip, 1.0f + t / 30);
        EXPECT_EQ(clip->nextFrame, 1) << "no new frame";
        EXPECT_LE(difference(pixels(clip), reference[0].data(), 48 * 24).largest, 4) << t;
        upload();
    }
    dv_followClock(clip, 1.0f + 2.5f / 30);
    EXPECT_LE(difference(pixels(clip), reference[1].data(), 48 * 24).largest, 4) << "and the next frame decodes as usual";
}

// The clock rule: 30 frames a second times speed from the first drawing, forward only, wrapping at the end.
TEST_F(Clip, TheClockDecodesForwardOnly)
{
    const fs::path stream = ffmpegStream("testsrc_100.m4v", "testsrc", 16, 16, 100);
    const auto reference = ffmpegPictures(stream, 16, 16);
    ASSERT_EQ(reference.size(), 100u);
    const std::vector<std::uint8_t> dv = dvFromStream(stream);
    auto showing = [&](const clipt* clip, int n) { return difference(pixels(clip), reference[static_cast<std::size_t>(n)].data(), 256).largest <= 4; };

    clipt* clip = begin(dv, "a.dv");
    dv_followClock(clip, 2.0f);
    EXPECT_EQ(clip->startTime, 2.0f);
    EXPECT_EQ(clip->speed, 1.0f) << "a speed of 0 becomes 1";
    EXPECT_EQ(clip->nextFrame, 0) << "the first drawing decodes nothing";
    // 16 x 16 pixels of 4 bytes make 1024 bytes, and all of them must still be zero.
    EXPECT_EQ(std::count(pixels(clip), pixels(clip) + 1024, 0), 1024) << "and shows the image as allocated";
    dv_followClock(clip, 2.5f);
    EXPECT_EQ(clip->nextFrame, 15);
    EXPECT_TRUE(showing(clip, 14));

    clip = begin(dv, "b.dv");
    const float start = 1.0f;
    // Drawing at 60 a second brings a new frame on every second call. The last call, k = 198, is
    // 3.3 s after the start, and 3.3 * 30 = 99 frames are due.
    for (int k = 0; k <= 198; ++k) dv_followClock(clip, start + static_cast<float>(k) / 60.0f);   // to 3.3 s
    EXPECT_EQ(clip->nextFrame, 99) << "frames 0 to 98";
    EXPECT_TRUE(showing(clip, 98));
    // With 100 frames the wanted number wraps: 3.34 s asks for 100, which becomes 0, 3.4 s for 2,
    // 4 s for 20 and 6 s for 80. All are below nextFrame, 99, and since the clock never decodes
    // backwards the picture stays.
    for (const float t : {3.34f, 3.4f, 4.0f, 6.0f}) {
        dv_followClock(clip, start + t);
        EXPECT_EQ(clip->nextFrame, 99) << t << ": wanted wrapped below nextFrame, nothing is decoded";
        EXPECT_TRUE(showing(clip, 98)) << t;
    }

    clip = begin(dv, "c.dv");
    // Set before the first drawing, which replaces a speed of 0 only. One second then gives 30 *
    // 0.5 = 15 frames.
    clip->speed = 0.5f;
    dv_followClock(clip, 1.0f);
    dv_followClock(clip, 2.0f);
    EXPECT_EQ(clip->nextFrame, 15) << "half speed";
    dv_followClock(clip, 0.5f);
    EXPECT_EQ(clip->nextFrame, 15) << "a clock before the start asks for nothing";
}

// --- The picture conversion ---

TEST(ClipYuv, VectorAndScalarPassesAgree)
{
    std::mt19937 random(3);
    for (const int width : {1, 2, 15, 16, 17, 31, 33, 64, 100}) {
        const int height = 5, chromaWidth = (width + 1) / 2;
        std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height), u(static_cast<std::size_t>(chromaWidth) * 3), v(u.size());
        for (auto* plane : {&y, &u, &v})
            for (auto& byte : *plane) byte = static_cast<std::uint8_t>(random());
        // Every byte value, and the extremes side by side, in the first row.
        for (int x = 0; x < width; ++x) y[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x % 2 ? 255 : x * 37);
        const dv::planest planes = {y.data(), u.data(), v.data(), width, chromaWidth, chromaWidth};
        // Rows are three pixels longer in memory than the picture is wide, and the filler 0xAA
        // reveals a pass that writes beyond the width. Comparing the whole buffers covers those
        // spare pixels in every row.
        std::vector<std::uint8_t> fast(static_cast<std::size_t>(width + 3) * height * 4, 0xAA), slow(fast);
        dv::yuvToBgr(planes, width, height, fast.data(), width + 3);
        dv::yuvToBgrScalar(planes, width, height, slow.data(), width + 3);
        EXPECT_EQ(fast, slow) << width;
        EXPECT_EQ(fast[4 * static_cast<std::size_t>(width)], 0xAA) << "the stride's spare pixels are left alone";
    }
    // Every (Y, U, V) triple through both passes: U down the picture (one chroma row each), the 256 luma values
    // across each row pair, V per picture.
    std::vector<std::uint8_t> y(256 * 512), u(128 * 256), v(128 * 256), fast(256 * 512 * 4), slow(fast.size());
    // Luma rises by one every two pixels, with 128 added on odd rows, so a row pair holds all 256
    // values against a single chroma row. Pixel 10 of row 7 has luma 10 / 2 + 128 = 133, and its U
    // is 7 / 2 = 3.
    for (int i = 0; i < 256 * 512; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 256 / 2 + 128 * (i / 256 % 2));
    for (int i = 0; i < 128 * 256; ++i) u[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 128);
    for (int cr = 0; cr < 256; ++cr) {
        std::fill(v.begin(), v.end(), static_cast<std::uint8_t>(cr));
        const dv::planest planes = {y.data(), u.data(), v.data(), 256, 128, 128};
        dv::yuvToBgr(planes, 256, 512, fast.data(), 256);
        dv::yuvToBgrScalar(planes, 256, 512, slow.data(), 256);
        ASSERT_EQ(fast, slow) << "V " << cr;
    }
}

TEST(ClipYuv, StudioRangeColours)
{
    struct caset {
        std::uint8_t y, u, v;
        std::uint8_t blue, green, red;
    };
    // Studio-range black, white, grey and the BT.601 primaries (75 % bars have other values; these are full).
    const caset cases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
        {81, 90, 240, 0, 0, 255},    {145, 54, 34, 0, 255, 0},       {41, 240, 110, 255, 0, 0},
        {0, 128, 128, 0, 0, 0},      {255, 128, 128, 255, 255, 255},
    };
    for (const caset& c : cases) {
        // Two pixels side by side share one chroma sample, so both must come out the same, which
        // the last check confirms.
        const std::uint8_t y[2] = {c.y, c.y}, u = c.u, v = c.v;
        std::uint8_t out[8];
        dv::yuvToBgrScalar({y, &u, &v, 2, 1, 1}, 2, 1, out, 2);
        // The cases with luma 0 and 255 lie outside the studio range and have to be clamped: (255
        // - 16) * 255 / 219 is about 278 and must stop at 255, not wrap round to a dark value.
        EXPECT_NEAR(out[0], c.blue, 2) << int(c.y);
        EXPECT_NEAR(out[1], c.green, 2) << int(c.y);
        EXPECT_NEAR(out[2], c.red, 2) << int(c.y);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(std::memcmp(out, out + 4, 4), 0);
    }
}

}  // namespace
