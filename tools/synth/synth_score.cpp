// synth_score.cpp -- the score's text form: tempo, length, and one line of bar patterns per instrument part.
#include "synth/synth.h"

#include <cctype>
#include <cmath>
#include <map>
#include <sstream>

namespace synth {

namespace {

// Keys are the words that may open a part line. A new entry that is not also added to the drum or
// pad branch of parseScore has its tokens read as single notes.
const std::map<std::string, instrumentt> instruments = {
    {"kick", instrumentt::kick}, {"snare", instrumentt::snare}, {"hat", instrumentt::hat},
    {"bass", instrumentt::bass}, {"pad", instrumentt::pad},     {"lead", instrumentt::lead},
};

// Equal temperament anchored at note 69 = 440 Hz; each 12 notes doubles the frequency, so 57 gives
// 220 Hz.
double midiToHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// "a2", "c#3", "bb1" -> MIDI note number, or -1.
int parseNote(const std::string& token)
{
    // Indexed by letter from 'a', but counted in semitones above c, because octave numbers change
    // at c and not at a.
    static const int semitone[] = {9, 11, 0, 2, 4, 5, 7};   // a b c d e f g
    if (token.size() < 2 || token[0] < 'a' || token[0] > 'g') return -1;
    int note = semitone[token[0] - 'a'];
    std::size_t i = 1;
    // The length test keeps a 'b' that ends the token from counting as a flat. In "bb1" the first
    // b is the note and the second lowers it.
    if (token[i] == '#') ++note, ++i;
    else if (token[i] == 'b' && i + 1 < token.size()) --note, ++i;
    if (i + 1 != token.size() || !std::isdigit(static_cast<unsigned char>(token[i]))) return -1;
    // Octave 0 starts at 12, so "a2" is 9 + 36 = 45 and "bb1" is 10 + 24 = 34. The lowest result,
    // "cb0", is 11, which leaves -1 free to mean failure.
    return note + 12 * (token[i] - '0' + 1);
}

// "Am", "F", "C#m" -> the chord's notes around the third octave, or empty.
std::vector<double> parseChord(const std::string& token)
{
    if (token.empty() || token[0] < 'A' || token[0] > 'G') return {};
    std::string root(1, static_cast<char>(std::tolower(token[0])));
    std::size_t i = 1;
    if (i < token.size() && (token[i] == '#' || token[i] == 'b')) root += token[i++];
    const bool minor = i < token.size() && token[i] == 'm';
    // Nothing may follow the optional 'm', so "Am7" is refused.
    if (i + (minor ? 1 : 0) != token.size()) return {};
    const int base = parseNote(root + "3");
    if (base < 0) return {};
    // Root, third, fifth and octave; only the third differs between minor and major. "Am" gives
    // notes 57, 60, 64 and 69.
    return {midiToHz(base), midiToHz(base + (minor ? 3 : 4)), midiToHz(base + 7), midiToHz(base + 12)};
}

// Empty parts between two separators are kept, but a separator at the very end adds no part after
// it.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string w; in >> w;) result.push_back(w);
    return result;
}

}  // namespace

// Works in one pass, so order matters: a part line is checked against the bars and timed by the
// tempo read so far. On failure, score keeps whatever was parsed before the bad line.
bool parseScore(const std::string& text, scoret* score, std::string* problem)
{
    *score = {120.0, 0, {}};
    int number = 0;
    auto failAt = [&](const std::string& what) {
        *problem = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    for (const std::string& raw : split(text, '\n')) {
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the text.
        ++number;
        const std::string line = raw.substr(0, raw.find('#'));
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword)) continue;
        if (keyword == "tempo") {
            if (!(in >> score->tempo) || score->tempo < 20 || score->tempo > 400) return failAt("tempo must be 20 to 400");
            continue;
        }
        if (keyword == "bars") {
            if (!(in >> score->bars) || score->bars < 1 || score->bars > 1000) return failAt("bars must be 1 to 1000");
            continue;
        }
        const auto instrument = instruments.find(keyword);
        if (instrument == instruments.end()) return failAt("unknown instrument '" + keyword + "'");
        std::string range;
        in >> range;
        int first = 0, last = 0;
        // Bars count from 1 and both ends are included, so a single bar is written "3-3". While
        // bars is still 0, every range fails here.
        if (std::sscanf(range.c_str(), "%d-%d", &first, &last) != 2 || first < 1 || last < first || last > score->bars)
            return failAt("bar range '" + range + "' is not FIRST-LAST within the score's bars");
        std::string rest;
        std::getline(in, rest);
        const std::vector<std::string> chunks = split(rest, '|');
        // A step is a sixteenth of a bar of four beats: 0.125 s at tempo 120, making a bar 2 s.
        const double stepSeconds = 60.0 / score->tempo / 4.0;

        for (int bar = first; bar <= last; ++bar) {
            // Chunks repeat to fill the range: two chunks over bars 1-4 play as first, second,
            // first, second.
            const std::vector<std::string> tokens = words(chunks[static_cast<std::size_t>(bar - first) % chunks.size()]);
            // The empty test must come first, as it guards the modulo. More than 16 tokens also
            // fail, since the remainder is then 16.
            if (tokens.empty() || 16 % tokens.size() != 0) return failAt("a chunk needs 1, 2, 4, 8 or 16 tokens");
            const double tokenSeconds = stepSeconds * static_cast<double>(16 / tokens.size());
            // Declared per bar, so a '-' cannot extend a note from the bar before; at the start of
            // a bar it acts as a rest. An index stays valid while events grows.
            std::size_t held = 0;   // index + 1 of the note a '-' extends; 0 = none
            for (std::size_t k = 0; k < tokens.size(); ++k) {
                const std::string& token = tokens[k];
                // Worked out from the bar number, not summed, so rounding does not build up. At
                // tempo 120, the third of four tokens in bar 3 starts at 32 * 0.125 + 2 * 0.5 = 5
                // s.
                const double start = ((bar - 1) * 16) * stepSeconds + static_cast<double>(k) * tokenSeconds;
                if (token == ".") {
                    held = 0;
                    continue;
                }
                if (token == "-") {
                    if (held) score->events[held - 1].length += tokenSeconds;
                    continue;
                }
                // The 0.8 velocity stands for pitched parts; drums replace it below and leave
                // pitch empty.
                eventt e{instrument->second, start, tokenSeconds, {}, 0.8, false};
                if (e.instrument == instrumentt::kick || e.instrument == instrumentt::snare || e.instrument == instrumentt::hat) {
                    if (token != "x" && token != "X" && token != "o") return failAt("drums take x, X or o, not '" + token + "'");
                    e.velocity = token == "X" ? 1.0 : 0.75;
                    e.open = token == "o";
                } else if (e.instrument == instrumentt::pad) {
                    e.pitch = parseChord(token);
                    if (e.pitch.empty()) return failAt("'" + token + "' is not a chord");
                } else {
                    const int midi = parseNote(token);
                    if (midi < 0) return failAt("'" + token + "' is not a note");
                    e.pitch = {midiToHz(midi)};
                }
                // Events are stored in the order of the text, part by part, so start times can
                // jump back when the next part line begins.
                score->events.push_back(e);
                held = score->events.size();
            }
        }
    }
    // Reached with 0 only when no part line was present, since any such line would already have
    // failed its range check.
    if (score->bars == 0) {
        *problem = "the score has no 'bars' line";
        return false;
    }
    return true;
}

}  // namespace synth
