// vorbis_test.cpp -- the music stream: header checks, chunked feeding, decoding and the buffer bound.
#include "sound/vorbis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "music_maker.h"
#include "sound/vorbis_local.h"
#include "support/engine.h"

namespace {

using soundtest::bytes;

// A full-scale or clamped sample also decodes to 32767, so louder test music would make
// writtenFrames stop too early.
constexpr std::int16_t sentinel = 32767;   // never decoded from the test music, whose peaks are 0.5 and 0.25

// Made on first use and shared by the tests of one process; a test that needs altered bytes
// changes its own copy.
const bytes& oneSecond()
{
    static const bytes music = soundtest::makeMusic({});
    return music;
}

const bytes& twoSeconds()
{
    // Two seconds at 44100 Hz are 88200 frames, the total BlocksStopAtTheBufferAndLoseNothing
    // expects.
    static const bytes music = soundtest::makeMusic({.seconds = 2.0});
    return music;
}

class Vorbis : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine();
    }
    void TearDown() override
    {
        // Runs before the engine stops. A test may have closed its stream already, so this relies
        // on closeStream accepting a second call.
        for (vorbis_streamt* stream : opened) vorbis->closeStream(stream);
        testing_support::stopEngine();
    }

    vorbis_streamt* open(const bytes& file)
    {
        soundtest::serveFile("music.ogg", file);
        vorbis_streamt* stream = vorbis->initStream("music.ogg");
        if (stream) opened.push_back(stream);
        return stream;
    }

    std::vector<vorbis_streamt*> opened;   // closed at the end: libogg and libvorbis allocate outside the arena

    // Frames written by the last getBlock: where the sentinel the buffer was filled with begins.
    static int writtenFrames(const std::vector<std::int16_t>& buffer)
    {
        // A frame counts as unwritten only when both channels hold the sentinel. With samples 0 to
        // 3 written, frames 0 and 1 are passed and the result is 2.
        for (std::size_t f = 0; f * 2 < buffer.size(); ++f)
            if (buffer[2 * f] == sentinel && buffer[2 * f + 1] == sentinel) return static_cast<int>(f);
        // No sentinel left means the buffer was filled to its end.
        return static_cast<int>(buffer.size() / 2);
    }

    static inline vorbist* vorbis = vorbis_getInterface();
};

TEST_F(Vorbis, BadFilesStopTheShowWithAClearReport)
{
    std::vector<bytes> header = soundtest::vorbisHeaders(2, 44100);
    // Only the first page is kept, and the zeros after it hold no Ogg page, so the comment and
    // set-up headers never arrive.
    bytes cut = soundtest::splitPages(oneSecond())[0];
    cut.insert(cut.end(), 100, 0);
    const bytes garbage(300, 0x5A);
    const struct {
        const char* what;
        bytes file;
        const char* report;
    } cases[] = {
        {"not Ogg", bytes(5000, 'x'), "Input does not appear to be an Ogg bitstream\\.\n"},
        {"Ogg without Vorbis", soundtest::makeOgg({bytes{'n', 'o', 't', ' ', 'v'}, garbage}),
         "This Ogg bitstream does not contain Vorbis audio data\\.\n"},
        {"mono", soundtest::makeMusic({.channels = 1, .seconds = 0.2}),
         "music\\.ogg: the music is 44100 Hz with 1 channels; it must be 44100 Hz stereo"},
        {"22050 Hz", soundtest::makeMusic({.rate = 22050, .seconds = 0.2}),
         "music\\.ogg: the music is 22050 Hz with 2 channels"},
        {"cut inside the headers", cut, "music\\.ogg: the file ends before its Vorbis comment and set-up headers"},
        {"set-up header damaged", soundtest::makeOgg({header[0], header[1], garbage, garbage}),
         "music\\.ogg: the Vorbis set-up header is damaged"},
    };
    // EXPECT_EXIT opens each file in a child process, so the exit does not end the test run and
    // the parent's list of opened streams stays as it was. The reports are regular expressions
    // matched against standard error, hence the escaped dots.
    for (const auto& c : cases)
        EXPECT_EXIT(open(c.file), ::testing::ExitedWithCode(255), c.report) << c.what;
}

TEST_F(Vorbis, AFileThatCannotBeLoadedIsNoMusic)
{
    // Music is served, but under another name, so the load fails on the lookup.
    soundtest::serveFile("other.ogg", oneSecond());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vorbis->initStream("music-missing.ogg"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "unexpected error!: size = interfaces.file->loadFileToTemp(oggfile) (file vorbis("),
              std::string::npos);

    std::int16_t buffer[4] = {1, 2, 3, 4};
    // The null that initStream returned can be passed on: feeding and decoding answer -1, closing
    // answers 0, and the buffer keeps its values.
    EXPECT_EQ(vorbis->nextBlock(nullptr), -1);
    EXPECT_EQ(vorbis->getBlock(buffer, nullptr), -1);
    EXPECT_EQ(vorbis->closeStream(nullptr), 0);
    EXPECT_EQ(buffer[0], 1);
}

// 10000 bytes: initStream feeds the first chunk and one more after the headers; the rest follows chunk by chunk.
TEST_F(Vorbis, FeedsTheFileIn4096ByteChunks)
{
    bytes file = soundtest::makeMusic({.seconds = 0.25});
    const std::vector<bytes> pages = soundtest::splitPages(file);
    // Headers reaching into a second chunk would need more feeding in initStream, and the
    // positions below would no longer hold.
    ASSERT_LE(pages[0].size() + pages[1].size(), 4096u) << "the headers must fit the first chunk for this test";
    ASSERT_LT(file.size(), 10000u);
    file.resize(10000, 0);   // junk after the last page is skipped by the page synchroniser

    vorbis_streamt* stream = open(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->rawSize, 10000);
    // Two chunks of 4096 are fed, which leaves 10000 - 8192 = 1808 bytes for the next call. After
    // that nextBlock returns -1 however often it is called, and rawPos stays at the file size.
    EXPECT_EQ(stream->rawPos, 8192);
    EXPECT_EQ(vorbis->nextBlock(stream), 1808);
    EXPECT_EQ(vorbis->nextBlock(stream), -1);
    EXPECT_EQ(vorbis->nextBlock(stream), -1);
    EXPECT_EQ(stream->rawPos, 10000);
}

// The amplitude of one frequency in one channel, in 16-bit units.
double amplitude(const std::vector<std::int16_t>& music, int channel, double hz, std::size_t from)
{
    // Correlates the channel with a cosine and a sine, so the phase of the tone does not matter. A
    // tone of amplitude A over N frames gives a root of about A * N / 2, which the factor 2 / N
    // turns back into A. There must be more than `from` frames, since the unsigned difference
    // would wrap.
    double c = 0, s = 0;
    const std::size_t frames = music.size() / 2;
    for (std::size_t f = from; f < frames; ++f) {
        const double phase = 6.283185307179586 * hz * static_cast<double>(f) / 44100.0;
        c += music[2 * f + channel] * std::cos(phase);
        s += music[2 * f + channel] * std::sin(phase);
    }
    return 2.0 * std::sqrt(c * c + s * s) / static_cast<double>(frames - from);
}

// Channel 0 carries 440 Hz at half scale, channel 1 660 Hz at quarter scale.
TEST_F(Vorbis, DecodesBothChannelsInterleavedAtFullScale)
{
    vorbis_streamt* stream = open(oneSecond());
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> block(vorbisBlockFrames * 2);
    std::vector<std::int16_t> music;
    for (;;) {
        // Decoding comes before feeding because initStream has already fed chunks beyond the
        // headers.
        const int frames = vorbis->getBlock(block.data(), stream);
        // The frames written by the end-of-stream call are dropped here, so the length check below
        // asks only for more than half a second.
        if (frames < 0) break;
        music.insert(music.end(), block.begin(), block.begin() + frames * 2);
        if (vorbis->nextBlock(stream) < 0 && frames == 0) break;
    }
    ASSERT_GT(music.size() / 2, 22050u);
    const std::size_t from = 2048;   // past the encoder's start-up
    // The tolerance is 5 percent: about 16383 plus or minus 819 here, and 8192 plus or minus 410
    // for channel 1.
    EXPECT_NEAR(amplitude(music, 0, 440, from), 0.5 * 32767, 0.5 * 32767 * 0.05);
    EXPECT_NEAR(amplitude(music, 1, 660, from), 0.25 * 32767, 0.25 * 32767 * 0.05);
    // Swapped or mixed channels would show here: channel 0 would then carry 660 Hz at up to about
    // 8192, far above 300.
    EXPECT_LT(amplitude(music, 0, 660, from), 300);
    EXPECT_LT(amplitude(music, 1, 440, from), 300);
}

TEST_F(Vorbis, NothingNewBufferedWritesNothing)
{
    vorbis_streamt* stream = open(oneSecond());
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> block(vorbisBlockFrames * 2, sentinel);
    ASSERT_GE(vorbis->getBlock(block.data(), stream), 0);   // what came with the header chunks
    std::fill(block.begin(), block.end(), sentinel);
    // 0 means that nothing is ready yet but the stream goes on, unlike the -1 at its end.
    EXPECT_EQ(vorbis->getBlock(block.data(), stream), 0);
    EXPECT_EQ(writtenFrames(block), 0);
}

// Way one feeds a chunk per call, as the sound output does; way two feeds the whole file first, so that every
// call could decode far more than the buffer holds. Both give the same frames, and no call passes the buffer.
TEST_F(Vorbis, BlocksStopAtTheBufferAndLoseNothing)
{
    auto decode = [](vorbis_streamt* stream, bool feedFirst, int& endCalls) {
        if (feedFirst)
            while (vorbis->nextBlock(stream) > 0) {
            }
        // The 64 extra samples are a guard area behind the block; a changed value there shows a
        // write past the size getBlock may use.
        std::vector<std::int16_t> block(vorbisBlockFrames * 2 + 64, sentinel);
        std::vector<std::int16_t> music;
        endCalls = 0;
        // The bound keeps a stream that never reports its end from hanging the test; endCalls then
        // stays 0 and the caller's check fails.
        for (int call = 0; call < 10000; ++call) {
            // Refilled before each call, or frames left from the previous block would be counted
            // as written by this one.
            std::fill(block.begin(), block.end(), sentinel);
            const int frames = vorbis->getBlock(block.data(), stream);
            for (std::size_t i = vorbisBlockFrames * 2; i < block.size(); ++i)
                EXPECT_EQ(block[i], sentinel) << "written past the caller's buffer";
            if (frames < 0) {   // the end-of-stream call: its frames are written, not counted
                ++endCalls;
                // The negative result carries no count, so the sentinel tells how many frames came
                // with it.
                const int written = writtenFrames(block);
                EXPECT_GT(written, 0) << "the end-of-stream call wrote frames";
                music.insert(music.end(), block.begin(), block.begin() + written * 2);
                break;
            }
            EXPECT_LE(frames, vorbisBlockFrames);
            EXPECT_EQ(writtenFrames(block), frames);
            music.insert(music.end(), block.begin(), block.begin() + frames * 2);
            if (!feedFirst) vorbis->nextBlock(stream);
        }
        return music;
    };
    int endCalls = 0;
    const std::vector<std::int16_t> chunked = decode(open(twoSeconds()), false, endCalls);
    EXPECT_EQ(endCalls, 1);
    const std::vector<std::int16_t> whole = decode(open(twoSeconds()), true, endCalls);
    EXPECT_EQ(endCalls, 1);
    EXPECT_EQ(chunked.size() / 2, 88200u);
    // Compared as one truth value so that a failure prints the two lengths, not every sample.
    EXPECT_TRUE(chunked == whole) << chunked.size() / 2 << " frames against " << whole.size() / 2;
}

// A damaged audio page fails its checksum: the page synchroniser skips it and decoding goes on, unreported.
TEST_F(Vorbis, DamagedAudioPagesAreSkipped)
{
    auto decodeAll = [this](const bytes& file) {
        vorbis_streamt* stream = open(file);
        std::vector<std::int16_t> block(vorbisBlockFrames * 2);
        int frames = 0;
        for (int call = 0; call < 1000; ++call) {
            const int got = vorbis->getBlock(block.data(), stream);
            if (got > 0) frames += got;
            // Stops only when the file is used up and the last call gave no frames, so blocks
            // still buffered after the last chunk are counted.
            if (vorbis->nextBlock(stream) < 0 && got <= 0) break;
        }
        return frames;
    };
    const int whole = decodeAll(twoSeconds());
    bytes damaged = twoSeconds();
    // One flipped bit in the middle of the file is enough to break the checksum of the page it
    // falls in.
    damaged[damaged.size() / 2] ^= 0x40;
    ::testing::internal::CaptureStderr();
    const int rest = decodeAll(damaged);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(rest, whole);
    // The lower bound shows that decoding resumed after the gap and that only part of the music
    // was lost.
    EXPECT_GT(rest, whole / 3);
}

TEST_F(Vorbis, AClosedStreamDecodesNothing)
{
    vorbis_streamt* stream = open(oneSecond());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(vorbis->closeStream(stream), 0);
    // The pointer is used again after closing, here and in TearDown, so closeStream has to leave
    // the stream structure readable and marked as closed.
    EXPECT_EQ(vorbis->closeStream(stream), 0);
    std::vector<std::int16_t> block(vorbisBlockFrames * 2, sentinel);
    EXPECT_EQ(vorbis->getBlock(block.data(), stream), -1);
    EXPECT_EQ(vorbis->nextBlock(stream), -1);
    EXPECT_EQ(writtenFrames(block), 0);
}

// Truncation goes towards zero: 0.99999 * 32767 is 32766.67 and gives 32766. -1.0 gives -32767,
// and only values beyond it reach the clamp at -32768. Not-a-number becomes silence.
TEST(VorbisSamples, ScaledBy32767TruncatedAndClamped)
{
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767},   {-1.5f, -32768},
                 {0.99999f, 32766}, {-0.99999f, -32766}, {0.5f, 16383}, {0.0f, 0},
                 {std::numeric_limits<float>::infinity(), 32767}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(vorbis::toSample(c.in), c.out) << c.in;
}

}  // namespace
