// ssab_test.cpp -- the sound output: the callback's block arithmetic, the clock, and real and silent output.
#include "sound/ssab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/interfaces.h"
#include "core/log.h"
#include "crash/crash_local.h"
#include "player/system.h"
#include "memory/memsys.h"
#include "music_maker.h"
#include "sound/ssab_local.h"
#include "sound/vorbis_local.h"
#include "support/engine.h"

namespace {

const soundtest::bytes& threeSeconds()
{
    static const soundtest::bytes music = soundtest::makeMusic({.seconds = 3.0});
    return music;
}

int soundThreads()
{
    int count = 0;
    std::lock_guard<std::mutex> lock(crash::threadsLock);
    crash::threads.ForEachOldestFirst([&](const threadDatat& t) { count += t.name && std::string(t.name) == "Sound Thread"; });
    return count;
}

void waitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine();
        interfaces.ssab = ssab_getInterface();   // the module under test, which the engine's session leaves out
        openMusic(threeSeconds());
        stream = std::make_unique<ssab_streamt>();
        stream->vorbisStream = music;
        ssab::clockReset(stream->clock);
    }
    void TearDown() override
    {
        for (vorbis_streamt* opened : musics) interfaces.vorbis->closeStream(opened);
        testing_support::stopEngine();
    }

    // Another stream of the music last opened, for reference frames.
    vorbis_streamt* openedMusic()
    {
        vorbis_streamt* again = interfaces.vorbis->initStream("music.ogg");
        if (again) musics.push_back(again);
        return again;
    }

    void openMusic(const soundtest::bytes& file)
    {
        soundtest::serveFile("music.ogg", file);
        music = interfaces.vorbis->initStream("music.ogg");
        ASSERT_NE(music, nullptr);
        musics.push_back(music);
    }

    std::vector<vorbis_streamt*> musics;   // closed at the end: libogg and libvorbis allocate outside the arena
    vorbis_streamt* music = nullptr;
    std::unique_ptr<ssab_streamt> stream;   // a record as startStream makes it, driven directly
    std::vector<std::int16_t> output = std::vector<std::int16_t>(vorbisBlockFrames * 2);
};

// What is buffered goes out first, without decoding anything.
TEST_F(SoundOutput, BufferedFramesGoOutBeforeAnythingIsDecoded)
{
    const struct {
        std::int32_t framesLeft, readPos, asked, leftAfter, readPosAfter;
    } cases[] = {
        {10000, 0, 8192, 1808, 8192},   // part of the block
        {8192, 100, 8192, 0, 0},        // exactly the rest of the block
    };
    for (const auto& c : cases) {
        for (int i = 0; i < vorbisBlockFrames * 2; ++i) stream->buffer[i] = static_cast<std::int16_t>(i);
        stream->framesLeft = c.framesLeft;
        stream->readPos = c.readPos;
        const std::int32_t rawPos = music->rawPos;
        EXPECT_EQ(ssab::pull(stream.get(), output.data(), c.asked, 0.0, 0.0), 0);
        EXPECT_EQ(stream->framesLeft, c.leftAfter);
        EXPECT_EQ(stream->readPos, c.readPosAfter);
        EXPECT_EQ(music->rawPos, rawPos) << "nothing decoded";
        EXPECT_EQ(std::memcmp(output.data(), stream->buffer + c.readPos * 2, c.asked * 4u), 0);
    }
}

// Pages of about 16 KB: the first chunks after the headers complete no page, so their blocks are empty.
TEST_F(SoundOutput, EmptyBlocksAreSkippedUntilMusicArrives)
{
    openMusic(soundtest::makeMusic({.seconds = 3.0, .pageBytes = 16000}));
    stream->vorbisStream = music;
    std::int16_t first[2];
    ASSERT_EQ(interfaces.vorbis->getBlock(output.data(), music), 0) << "no audio page with the headers";
    const std::int32_t rawPos = music->rawPos;
    ASSERT_EQ(ssab::pull(stream.get(), output.data(), 8192, 0.0, 0.0), 0);
    EXPECT_GE(music->rawPos - rawPos, 3 * 4096) << "several empty blocks decoded on the way";
    std::memcpy(first, output.data(), sizeof first);
    int loud = 0;
    for (int i = 0; i < 8192 * 2; ++i) loud += std::abs(output[i]) > 1000;
    EXPECT_GT(loud, 8192) << "the request is filled with music";
    EXPECT_GT(stream->framesLeft, 0);
    EXPECT_EQ(stream->readPos, 8192);
    EXPECT_LE(stream->readPos + stream->framesLeft, vorbisBlockFrames);
}

// Each buffer of 4410 frames is stamped 0.1 s before it is heard; the clock extrapolates between buffers.
TEST_F(SoundOutput, ClockCountsFramesPlayedOnASimulatedClock)
{
    ssab::clockt& clock = stream->clock;
    EXPECT_EQ(ssab::clockRead(clock, 100.0), 0.0) << "nothing played before the first buffer";
    for (int k = 0; k < 10; ++k) ASSERT_EQ(ssab::pull(stream.get(), output.data(), 4410, 100.0 + 0.1 * k, 0.1), 0);
    EXPECT_EQ(ssab::clockRead(clock, 100.05), 0.0) << "the first frame is still queued";
    EXPECT_DOUBLE_EQ(ssab::clockRead(clock, 100.6), 0.5);
    EXPECT_DOUBLE_EQ(ssab::clockRead(clock, 101.1), 1.0);
    EXPECT_DOUBLE_EQ(ssab::clockRead(clock, 105.0), 1.0) << "never beyond the 44100 frames handed over";
    // The output ran dry at 101.1; the next buffer is heard from 101.8. Meanwhile the clock waits, never going back.
    ASSERT_EQ(ssab::pull(stream.get(), output.data(), 4410, 101.5, 0.3), 0);
    EXPECT_DOUBLE_EQ(ssab::clockRead(clock, 101.6), 1.0);
    EXPECT_DOUBLE_EQ(ssab::clockRead(clock, 101.8), 1.0);
    EXPECT_NEAR(ssab::clockRead(clock, 101.85), 1.05, 1e-9);
    EXPECT_DOUBLE_EQ(ssab::clockRead(clock, 103.0), 1.1);
    ssab::clockReset(clock);
    EXPECT_EQ(ssab::clockRead(clock, 102.0), 0.0) << "every start counts from zero";
}

// Once the music is used up the output stops, and the clock goes on in real time from the music's last frame, so
// that a show longer than its music still plays to its end.
TEST_F(SoundOutput, EndOfMusicEndsTheStreamAndTheClockGoesOn)
{
    int result = 0;
    std::int64_t frames = 0, before = 0;
    double lastCall = 0.0;
    for (int call = 0; call < 100 && result == 0; ++call) {
        std::fill(output.begin(), output.end(), 1);
        before = stream->clock.framesHanded;
        lastCall = call * 0.2;
        result = ssab::pull(stream.get(), output.data(), 8192, lastCall, 0.0);
        frames += 8192;
    }
    ASSERT_EQ(result, 1);
    const std::int64_t handed = stream->clock.framesHanded;
    EXPECT_LT(handed, frames);
    EXPECT_GT(handed, 44100);
    EXPECT_EQ(output[8192 * 2 - 1], 0) << "the rest of the last buffer is silence";
    EXPECT_EQ(output[8192 * 2], 1) << "nothing beyond the request is written";
    // The last music frame is heard at lastCall + (handed - before) / 44100; from there the clock runs in real time.
    const double end = lastCall + static_cast<double>(handed - before) / 44100.0;
    EXPECT_NEAR(ssab::clockRead(stream->clock, end), static_cast<double>(handed) / 44100.0, 1e-9);
    EXPECT_NEAR(ssab::clockRead(stream->clock, end + 30.0), static_cast<double>(handed) / 44100.0 + 30.0, 1e-9);
    // An output that keeps asking (a recording) gets silence and leaves the clock as it runs.
    std::fill(output.begin(), output.end(), 1);
    EXPECT_EQ(ssab::pull(stream.get(), output.data(), 8192, end + 40.0, 0.0), 1);
    EXPECT_EQ(output[0], 0);
    EXPECT_EQ(output[8192 * 2 - 1], 0);
    EXPECT_NEAR(ssab::clockRead(stream->clock, end + 50.0), static_cast<double>(handed) / 44100.0 + 50.0, 1e-9);
}

// A recording takes the music frame by frame; after the music it takes silence and the show's time goes on with it.
TEST_F(SoundOutput, RecordedClockGoesOnAfterTheMusic)
{
    ssab_setRecordedOutput(true);
    ssab_streamt* s = interfaces.ssab->startStream(music);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ssab_recordedStreamTime(), 0.0);
    std::int64_t taken = 0;
    while (taken < 6 * 44100) {   // the music lasts 3 s
        ssab_takeRecordedOutput(output.data(), 4410);
        taken += 4410;
        EXPECT_NEAR(ssab_recordedStreamTime(), static_cast<double>(taken) / 44100.0, 1e-9) << taken;
    }
    EXPECT_EQ(output[0], 0);
    EXPECT_EQ(output[4410 * 2 - 1], 0) << "silence after the music";
    EXPECT_LT(s->clock.framesHanded, 3 * 44100 + 1);
    interfaces.ssab->stopStream(s);
    ssab_setRecordedOutput(false);
}

// Quiet music packs many seconds into each 4096-byte chunk, more than one 32768-frame block holds: the frames still
// waiting in the decoder when the file's last bytes are fed are played, not dropped with the file's end.
TEST_F(SoundOutput, QuietMusicIsPlayedToItsEnd)
{
    soundtest::musicSettingst quiet;
    quiet.seconds = 20.0;
    quiet.quality = -0.1f;
    quiet.noise = 0.0f;
    openMusic(soundtest::makeMusic(quiet));
    stream->vorbisStream = music;
    int result = 0;
    for (int call = 0; call < 1000 && result == 0; ++call) result = ssab::pull(stream.get(), output.data(), 8192, 0.0, 0.0);
    ASSERT_EQ(result, 1);
    // The stream's last block, which the decoder hands over with the end of the stream, is not played.
    const double played = static_cast<double>(stream->clock.framesHanded) / 44100.0;
    EXPECT_GT(played, 20.0 - vorbisBlockFrames / 44100.0);
    EXPECT_LE(played, 20.0);
}

// The music of a record driven directly from the start: its frames `from` to `from + count`.
std::vector<std::int16_t> musicFrames(vorbis_streamt* music, std::int64_t from, std::int32_t count)
{
    auto fresh = std::make_unique<ssab_streamt>();
    fresh->vorbisStream = music;
    ssab::clockReset(fresh->clock);
    std::vector<std::int16_t> frames(static_cast<std::size_t>(from + count) * 2);
    for (std::int64_t at = 0; at < from + count; at += 4096) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(4096, from + count - at));
        ssab::pull(fresh.get(), frames.data() + at * 2, n, 0.0, 0.0);
    }
    return {frames.begin() + from * 2, frames.end()};
}

// A seek moves the music and its clock together. Paused, the clock holds at the new time and nothing plays; the
// next frames handed over are the music's frames from there. Playing, the music heard (what was handed over, less
// the one buffer the output queues) keeps within one buffer of the clock; a seek from past the music's end plays
// the music again.
TEST_F(SoundOutput, ASeekMovesTheMusicAndItsClockTogether)
{
    ssab_streamt* s = interfaces.ssab->startStream(music);
    ASSERT_NE(s, nullptr);
    waitMs(100);
    ssab_seekStream(s, 1.5, false);
    EXPECT_EQ(s->silent, nullptr) << "paused: nothing plays";
    EXPECT_EQ(interfaces.ssab->getStreamTime(s), 1.5);
    waitMs(200);
    EXPECT_EQ(interfaces.ssab->getStreamTime(s), 1.5) << "the clock holds";
    ASSERT_EQ(ssab::pull(s, output.data(), 4096, 0.0, 0.0), 0);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + 4096 * 2, musicFrames(openedMusic(), 66150, 4096).begin()));

    for (const double seconds : {0.5, 1.0, 5.0, 0.25}) {   // 5.0 lies past the music's 3 seconds
        ssab_seekStream(s, seconds, true);
        EXPECT_GE(interfaces.ssab->getStreamTime(s), seconds) << seconds;
        waitMs(400);
        const double clock = interfaces.ssab->getStreamTime(s) * 44100.0;
        const auto heard = static_cast<double>(s->clock.framesHanded - ssab::deviceFrames);
        EXPECT_GT(clock, seconds * 44100.0 + 0.2 * 44100.0) << seconds << ": the clock runs on";
        if (seconds < 3.0) {
            EXPECT_NEAR(heard, clock, ssab::deviceFrames) << seconds;
        }
    }
    interfaces.ssab->stopStream(s);
    interfaces.ssab->freeSystem();
}

TEST(SoundSystem, StopsAreSafeWithoutStarts)
{
    getInterfaces();
    ssabt* ssab = ssab_getInterface();
    EXPECT_NE(ssab->freeSystem(), 0) << "PortAudio reports that it was never started";
    ssab->stopStream(nullptr);
    ssab->setStreamTime(nullptr, 3);
    EXPECT_EQ(ssab->getStreamTime(nullptr), 0.0);
}

// A started stream: its clock follows real time, survives a seek, and stops with the stream.
void playsInRealTime(ssabt* ssab, ssab_streamt* s)
{
    EXPECT_LT(ssab->getStreamTime(s), 0.05);
    waitMs(700);
    const double t = ssab->getStreamTime(s);
    EXPECT_GT(t, 0.2);
    EXPECT_LT(t, 0.8);
    EXPECT_EQ(soundThreads(), 1) << "the callback thread is named for crash reports";

    ssab->setStreamTime(s, 2);
    EXPECT_LT(ssab->getStreamTime(s), 0.05) << "the clock restarts after a seek";
    waitMs(500);
    EXPECT_GT(ssab->getStreamTime(s), 0.1);

    ssab->stopStream(s);
    const double stopped = ssab->getStreamTime(s);
    waitMs(100);
    EXPECT_EQ(ssab->getStreamTime(s), stopped);
    EXPECT_EQ(soundThreads(), 0) << "an ended sound thread leaves the crash reporter's list";
    ssab->stopStream(s);
}

// Without PortAudio (as on a machine without a sound device) the silent output keeps the show in step.
TEST_F(SoundOutput, SilentOutputRunsTheClockWithoutADevice)
{
    ssab_streamt* s = interfaces.ssab->startStream(music);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->paStream, nullptr);
    ASSERT_NE(s->silent, nullptr);
    playsInRealTime(interfaces.ssab, s);
    EXPECT_EQ(s->silent, nullptr);
    interfaces.ssab->freeSystem();
}

std::vector<std::string> logged;
logt recordingLog = {.initSystem = [](const char*) {}, .freeSystem = [] {}, .addLine = [](const char* text) { logged.push_back(text); }};

// A machine without a sound output (this one in CI, Wine without a sound card) plays the show as --silent does: the
// silent output times it, and the log says why. Where PortAudio cannot open a device it does have, the log says
// that instead, with PortAudio's reason.
TEST_F(SoundOutput, WithoutAnOutputTheLogSaysTheShowIsTimedByTheSystemClock)
{
    logged.clear();
    interfaces.log = &recordingLog;
    interfaces.ssab->initSystem();
    ssab_streamt* s = interfaces.ssab->startStream(music);
    ASSERT_NE(s, nullptr);
    if (s->paStream) {
        interfaces.ssab->freeSystem();
        GTEST_SKIP() << "this machine has a sound output";
    }
    EXPECT_NE(s->silent, nullptr);
    ASSERT_EQ(logged.size(), 1u);
    const std::string tail = ": the show plays without sound, timed by the system clock\n";
    EXPECT_TRUE(logged[0].starts_with("ssab: ") && logged[0].ends_with(tail)) << logged[0];
    if (logged[0] != "ssab: no sound output device" + tail)
        EXPECT_NE(logged[0].find("Error 0x"), std::string::npos) << "a device that fails names the failure: " << logged[0];
    waitMs(300);
    EXPECT_GT(interfaces.ssab->getStreamTime(s), 0.1) << "the clock runs";
    interfaces.ssab->stopStream(s);
    interfaces.ssab->freeSystem();
}

TEST_F(SoundOutput, RealDeviceWhereTheMachineHasOne)
{
    interfaces.ssab->initSystem();
    ssab_streamt* s = interfaces.ssab->startStream(music);
    ASSERT_NE(s, nullptr);
    if (!s->paStream) {
        interfaces.ssab->stopStream(s);
        interfaces.ssab->freeSystem();
        GTEST_SKIP() << "this machine has no sound output";
    }
    EXPECT_EQ(s->silent, nullptr);
    playsInRealTime(interfaces.ssab, s);
    interfaces.ssab->freeSystem();
}

TEST_F(SoundOutput, ShutDownStopsAStreamStillPlaying)
{
    interfaces.ssab->initSystem();
    ssab_streamt* s = interfaces.ssab->startStream(music);
    waitMs(50);
    interfaces.ssab->freeSystem();
    EXPECT_EQ(s->silent, nullptr);
    EXPECT_EQ(soundThreads(), 0);
}

}  // namespace
