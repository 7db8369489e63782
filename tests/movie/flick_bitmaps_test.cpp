// flick_bitmaps_test.cpp -- decoding the movie bitmaps: lossless kinds, JPEG with alpha, failures.
#include <zlib.h>

#include "movie_fixture.h"

using namespace movietest;

namespace {

// Lossless data: the header, then one zlib stream of payload (colour table first for kind 3).
std::vector<std::uint8_t> lossless(std::uint8_t kind, int w, int h, const std::vector<std::uint8_t>& payload,
                                   int entries = 0)
{
    // Sizes are stored low byte first: a width of 640, 0x280, becomes 0x80, 0x02.
    std::vector<std::uint8_t> out = {kind, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                     static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)};
    // The count is stored less one so that a full table of 256 entries fits in a byte, as 255.
    if (kind == static_cast<std::uint8_t>(dznformat::pixelKindt::mapped)) out.push_back(static_cast<std::uint8_t>(entries - 1));
    // compressBound gives the largest size the stream could need. compress then writes the real
    // length back into size, and the second resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    const std::size_t header = out.size();
    out.resize(header + size);
    compress(out.data() + header, &size, payload.data(), static_cast<uLong>(payload.size()));
    out.resize(header + size);
    return out;
}

// Reads the decoded picture as plain bytes, four a pixel in the order red, green, blue, alpha.
const std::uint8_t* pixels(const imaget* image) { return static_cast<const std::uint8_t*>(static_cast<void*>(image->raw)); }

// Sends hand-made bitmap data through the same preparation a whole movie gets, so the tests see
// what the player would draw.
class Bitmaps : public Movie {
protected:
    // Decodes one bitmap of the given format through the preparation.
    imaget* decode(std::uint32_t format, std::vector<std::uint8_t> data)
    {
        // The rest of the design stays valid, so whatever comes out is due to the bitmap alone.
        // Data that cannot be decoded still returns an image, of one pixel, and not a null
        // pointer.
        dzn::designt d = basicDesign(1);
        d.bitmaps[0].format = format;
        d.bitmaps[0].data = std::move(data);
        return prepare(d)->bitmaps[0];
    }
};

}  // namespace

TEST_F(Bitmaps, MappedRowsArePaddedToFourAndThePaddingIsDropped)
{
    // Width 5: rows of 8 index bytes. Row y holds indices y, y+1, ... and padding bytes of 7 that must not show.
    const std::vector<std::uint8_t> table = {10, 20, 30, 11, 21, 31, 12, 22, 32};
    // Format 4 has no alpha, so each of the three table entries is three bytes: red, green, blue.
    std::vector<std::uint8_t> payload = table;
    // Row 1 starts with index 1, so its pixel at x = 2 has index 3 % 3 = 0 and shows 10, 20, 30. A
    // decoder that forgot the padding would read row 1 from the wrong place.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) payload.push_back(x < 5 ? static_cast<std::uint8_t>((x + y) % 3) : 7);
    const imaget* image = decode(4, lossless(3, 5, 2, payload, 3));
    ASSERT_EQ(image->width, 5);
    ASSERT_EQ(image->height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            // The decoded rows are 5 pixels apart and no longer 8, as the padding is gone.
            const std::uint8_t* p = pixels(image) + 4 * (y * 5 + x);
            const int index = (x + y) % 3;
            EXPECT_EQ(p[0], 10 + index);
            EXPECT_EQ(p[1], 20 + index);
            EXPECT_EQ(p[2], 30 + index);
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(Bitmaps, MappedWithAlphaTakesAlphaFirstAndByte255MeansAllEntries)
{
    // Only the last entry has a colour. Taking the count byte 255 as 255 entries would leave that
    // entry out and read the row from the wrong offset.
    std::vector<std::uint8_t> payload(256 * 4, 0);
    payload[255 * 4 + 0] = 0x40;   // entry 255: alpha, red, green, blue
    payload[255 * 4 + 1] = 1;
    payload[255 * 4 + 2] = 2;
    payload[255 * 4 + 3] = 3;
    // Index 255, then three bytes of padding.
    payload.insert(payload.end(), {255, 0, 0, 0});   // one row of 4 bytes for width 1
    const imaget* image = decode(5, lossless(3, 1, 1, payload, 256));
    ASSERT_EQ(image->width, 1);
    EXPECT_EQ(pixels(image)[0], 1);
    EXPECT_EQ(pixels(image)[1], 2);
    EXPECT_EQ(pixels(image)[2], 3);
    EXPECT_EQ(pixels(image)[3], 0x40);
}

TEST_F(Bitmaps, SixteenBitRowsArePaddedToTwoPixelsAndExpandFrom565)
{
    // Width 5: rows of 6 pixels; the sixth is padding (white) and must not show.
    const std::uint8_t samples[5][2] = {{0xF8, 0x1F}, {0x07, 0xE0}, {0x00, 0x00}, {0xFF, 0xFF}, {0x84, 0x10}};
    // Samples are stored high byte first. 0x8410 splits into red 16, green 32 and blue 16; times
    // 8, 4 and 8 each gives 0x80. The low bits stay zero, so full white comes out as F8 FC F8 and
    // not FF FF FF.
    const std::uint8_t expected[5][3] = {{0xF8, 0, 0xF8}, {0, 0xFC, 0}, {0, 0, 0}, {0xF8, 0xFC, 0xF8}, {0x80, 0x80, 0x80}};
    std::vector<std::uint8_t> payload;
    for (int y = 0; y < 2; ++y) {
        for (const auto& s : samples) payload.insert(payload.end(), {s[0], s[1]});
        payload.insert(payload.end(), {0xFF, 0xFF});
    }
    const imaget* image = decode(4, lossless(4, 5, 2, payload));
    ASSERT_EQ(image->width, 5);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* p = pixels(image) + 4 * (y * 5 + x);
            EXPECT_EQ(p[0], expected[x][0]) << x;
            EXPECT_EQ(p[1], expected[x][1]) << x;
            EXPECT_EQ(p[2], expected[x][2]) << x;
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(Bitmaps, ThirtyTwoBitPixelsBecomeRedGreenBlueAlpha)
{
    // The stored order is alpha, red, green, blue, so alpha moves from the front to the end.
    const imaget* image = decode(5, lossless(5, 1, 1, {0x80, 0x10, 0x20, 0x30}));
    EXPECT_EQ(pixels(image)[0], 0x10);
    EXPECT_EQ(pixels(image)[1], 0x20);
    EXPECT_EQ(pixels(image)[2], 0x30);
    EXPECT_EQ(pixels(image)[3], 0x80);
    EXPECT_EQ(image->format, imageLoaded);
    // The log lines are checked at fixed positions, so a message printed ahead of them would break
    // this test.
    EXPECT_EQ(recording().log.front(), "flick loading DZN: test.dzn\n");
    EXPECT_EQ(recording().log[1], "flick loading parsing bitmap:\n");
    EXPECT_EQ(recording().log[2], "\tID: 1\n");
    EXPECT_EQ(recording().log[3], "\twidth: 1\n");
}

TEST_F(Bitmaps, Lossless640By480IsSkippedAsOnePixel)
{
    // Four bytes are far too few for this size, which does not matter because the size alone
    // decides that the picture is skipped.
    const imaget* image = decode(5, lossless(5, 640, 480, {0, 0, 0, 0}));
    EXPECT_EQ(image->width, 1);
    EXPECT_EQ(image->height, 1);
    // The single pixel lies in the shared temporary area and not in memory of its own.
    EXPECT_EQ(static_cast<void*>(image->raw), static_cast<void*>(interfaces.mem->temparea));
    EXPECT_NE(std::find(recording().log.begin(), recording().log.end(), "warning: skipping image!\n"), recording().log.end());
    // One row more and the picture is decoded as usual, so this time the payload has to be
    // complete.
    EXPECT_EQ(decode(5, lossless(5, 640, 481, std::vector<std::uint8_t>(640 * 481 * 4, 9)))->height, 481);
}

TEST_F(Bitmaps, UndecodableBitmapsBecomeOneTransparentPixel)
{
    std::vector<std::uint8_t> noise(64);
    // 97 is odd, so all 64 bytes differ and hardly compress. Cutting 20 bytes off the stream below
    // therefore loses pixel data and not just the checksum at its end.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 97 + 13);
    std::vector<std::uint8_t> truncated = lossless(5, 4, 4, noise);
    truncated.resize(truncated.size() - 20);
    // The header is valid, kind 5 and 4 by 4 pixels, so the failure comes from the stream behind
    // it.
    std::vector<std::uint8_t> garbage = {5, 4, 0, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        const char* name;
        std::uint32_t format;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"truncated stream", 5, truncated},
        {"not zlib", 5, garbage},
        {"unknown format", 9, {1, 2, 3, 4}},
        {"bad jpeg", 2, {0xFF, 0xD8, 0x00, 0x00, 0x12, 0x34}},
    };
    for (const auto& c : cases) {
        const imaget* image = decode(c.format, c.data);
        EXPECT_EQ(image->width, 1) << c.name;
        EXPECT_EQ(image->height, 1) << c.name;
        EXPECT_EQ(image->format & imageEncodingMask, 0u) << c.name;
        EXPECT_EQ(pixels(image)[3], 0) << c.name << ": transparent";
        // A real texture lets shapes that use the broken bitmap be drawn like any other.
        EXPECT_NE(image->texture, 0u) << c.name << ": uploaded all the same";
    }
}
