// synth.h -- a small synthesiser and step sequencer for the show's music.
#pragma once

#include <string>
#include <vector>

namespace synth {

inline constexpr int sampleRate = 44100;

enum class instrumentt { kick, snare, hat, bass, pad, lead };

struct eventt {
    instrumentt instrument;
    double start;               // seconds
    double length;              // seconds the note is held (drums ignore it)
    std::vector<double> pitch;  // Hz; a chord holds several, drums none
    double velocity;            // 0..1
    bool open;                  // hi-hat: open
};

struct scoret {
    double tempo;   // beats a minute
    int bars;
    std::vector<eventt> events;
    double seconds() const { return bars * 4 * 60.0 / tempo; }
};

// Reads the score text; on failure returns false with "line N: problem" in *problem.
bool parseScore(const std::string& text, scoret* score, std::string* problem);

// Renders the score to interleaved stereo samples at 44100 Hz, peak-normalised and softly limited.
std::vector<float> render(const scoret& score);

}  // namespace synth
