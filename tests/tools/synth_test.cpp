// synth_test.cpp -- the score reader, the synthesiser and the Vorbis writer behind `quaver synth`.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "audio/vorbis_encoder.h"
#include "synth/synth.h"

namespace {

// For texts that must be valid. It uses EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value, so after a failure the caller still gets the score as far as it
// was filled.
synth::scoret parse(const std::string& text)
{
    synth::scoret score;
    std::string problem;
    EXPECT_TRUE(synth::parseScore(text, &score, &problem)) << problem;
    return score;
}

TEST(SynthScore, ChunksSpreadOverTheBarAndHoldsExtendNotes)
{
    // 120 beats a minute: a bar lasts 2 s, a step 0.125 s.
    const synth::scoret score = parse("tempo 120\nbars 2\nbass 1-2 a2 - . c3 | e2 . . .\npad 2-2 Am\n");
    // Three bass notes and one chord: the hold and the rest make no events of their own. Events
    // keep the order of the score's lines, so the pad comes last.
    ASSERT_EQ(score.events.size(), 4u);
    EXPECT_DOUBLE_EQ(score.events[0].start, 0.0);
    EXPECT_DOUBLE_EQ(score.events[0].length, 1.0) << "a2 held over two quarter-bar tokens";
    EXPECT_NEAR(score.events[0].pitch[0], 110.0, 1e-9);
    // Four tokens share a bar of 2 s, so each lasts 0.5 s and the fourth starts at 3 * 0.5 = 1.5.
    EXPECT_DOUBLE_EQ(score.events[1].start, 1.5);
    EXPECT_NEAR(score.events[1].pitch[0], 130.81, 0.01);
    EXPECT_DOUBLE_EQ(score.events[2].start, 2.0) << "the second bar takes the second chunk";
    ASSERT_EQ(score.events[3].pitch.size(), 4u);
    EXPECT_NEAR(score.events[3].pitch[0], 220.0, 1e-9);
    EXPECT_NEAR(score.events[3].pitch[1], 261.63, 0.01) << "A minor's third is C";
    EXPECT_DOUBLE_EQ(score.seconds(), 4.0);
}

TEST(SynthScore, MistakesAreReportedWithTheirLine)
{
    // One mistake per text, compared with the full message. The kick line without a bars line
    // before it fails on its range, so bars has to come first. A missing bars line is only known
    // at the end of the text and therefore has no line number.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"bars 4\ntuba 1-2 x\n", "line 2: unknown instrument 'tuba'"},
        {"bars 4\nkick 3-9 x\n", "line 2: bar range '3-9' is not FIRST-LAST within the score's bars"},
        {"bars 4\nkick 1-4 x x x\n", "line 2: a chunk needs 1, 2, 4, 8 or 16 tokens"},
        {"bars 4\nkick 1-1 a2\n", "line 2: drums take x, X or o, not 'a2'"},
        {"bars 4\nlead 1-1 h2\n", "line 2: 'h2' is not a note"},
        {"bars 4\npad 1-1 Hm\n", "line 2: 'Hm' is not a chord"},
        {"tempo 5\n", "line 1: tempo must be 20 to 400"},
        {"kick 1-1 x\n", "line 1: bar range '1-1' is not FIRST-LAST within the score's bars"},
        {"# nothing\n", "the score has no 'bars' line"},
    };
    for (const auto& c : cases) {
        synth::scoret score;
        std::string problem;
        EXPECT_FALSE(synth::parseScore(c.text, &score, &problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
    }
}

TEST(Synth, TheShowsMusicIsLoudTimedAndTheSameEveryTime)
{
    std::ifstream in(std::string(QUAVER_SOURCE_DIR) + "/show/music/kalindor.score");
    std::stringstream text;
    text << in.rdbuf();
    const synth::scoret score = parse(text.str());
    EXPECT_GE(score.seconds(), 60.0);
    EXPECT_LE(score.seconds(), 120.0);

    // Same tempo but a length of one bar, so that rendering and encoding stay short.
    synth::scoret bar{score.tempo, 1, {}};   // bar 9, the first with the beat, is enough for the sound checks
    // A bar has four beats. At tempo 120 it lasts 2 s, and bar 9 would run from 16 s to 18 s.
    const double barSeconds = 4 * 60.0 / score.tempo;
    for (synth::eventt e : score.events)
        if (e.start >= 8 * barSeconds && e.start < 9 * barSeconds) {
            // Moved back by eight bars, because the cut-out score starts at zero. Without this the
            // notes would lie beyond its only bar.
            e.start -= 8 * barSeconds;
            bar.events.push_back(e);
        }
    const std::vector<float> samples = synth::render(bar);
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 0.93f) << "softly limited";

    std::string problem;
    const auto first = audio::encodeVorbis(samples, 0.4f, "test", &problem);
    const auto second = audio::encodeVorbis(samples, 0.4f, "test", &problem);
    // Stops the test when encoding failed, since the next line reads the first four bytes.
    ASSERT_GT(first.size(), 1000u) << problem;
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "OggS");
    // Both calls get the same input, so the files must match byte for byte. A stream serial number
    // taken from the clock or a random source would break this.
    EXPECT_EQ(first, second);
}

}  // namespace
