// synth_render.cpp -- the instruments, the lead's echo and the master limiter.
#include "synth/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synth {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double tailSeconds = 3.0;   // room after the last bar for releases and echoes

// Deterministic white noise in -1..1.
struct noiset {
    // Must not be zero: the shifts and xors would then yield zero for ever. From any other value
    // they never reach it.
    std::uint32_t state = 0x2545F491u;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483648.0 - 1.0;
    }
};

// Two-pole state-variable low-pass filter.
struct lowPasst {
    // Carried from one sample to the next, so each note, and each stereo side of a pad, needs a
    // filter of its own.
    double low = 0, band = 0;
    double run(double in, double cutoff, double resonance)
    {
        // The cap at a sixth of the sample rate, 7350 Hz, holds f to 2 * sin(pi / 6) = 1 at most,
        // which keeps the feedback loop stable at the resonance values used here.
        const double f = 2.0 * std::sin(pi * std::min(cutoff, sampleRate / 6.0) / sampleRate);
        low += f * band;
        // Uses the low value just updated. A greater resonance argument subtracts more of the
        // band, so it flattens the peak at the cutoff.
        const double high = in - low - resonance * band;
        band += f * high;
        return low;
    }
};

// Voices mix by adding, so they may overlap. Frames past the end are dropped, which lets a voice
// run its full length without knowing the buffer's size.
struct bust {
    std::vector<float>& out;   // interleaved stereo
    void add(std::size_t frame, double left, double right)
    {
        if (2 * frame + 1 >= out.size()) return;
        out[2 * frame] += static_cast<float>(left);
        out[2 * frame + 1] += static_cast<float>(right);
    }
};

std::size_t frameAt(double seconds) { return static_cast<std::size_t>(seconds * sampleRate); }

// Attack, hold for the note's length, then release: a gentle shape for held notes.
double envelope(double t, double length, double attack, double release)
{
    if (t < attack) return t / attack;
    if (t < length) return 1.0;
    // Falls in a straight line from the note's end: with a release of 0.05, the level 0.025 s
    // after the end is 0.5. Held voices run for length plus this same release, so they stop near
    // silence.
    return std::max(0.0, 1.0 - (t - length) / release);
}

void kick(bust& bus, const eventt& e, noiset& noise)
{
    double phase = 0;
    const std::size_t start = frameAt(e.start);
    for (std::size_t i = 0; i < frameAt(0.5); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Phase is summed step by step because the pitch falls, from 155 Hz towards 45 Hz;
        // multiplying t by the current frequency would distort the sweep.
        phase += 2 * pi * (45.0 + 110.0 * std::exp(-t * 28.0)) / sampleRate;
        double v = std::sin(phase) * std::exp(-t * 7.0);
        if (t < 0.003) v += noise.next() * 0.3 * (1.0 - t / 0.003);
        v *= 0.9 * e.velocity;
        bus.add(start + i, v, v);
    }
}

void snare(bust& bus, const eventt& e, noiset& noise)
{
    const std::size_t start = frameAt(e.start);
    double previous = 0;
    for (std::size_t i = 0; i < frameAt(0.35); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double n = noise.next();
        const double bright = n - previous * 0.6;
        previous = n;
        const double v = (std::sin(2 * pi * 185.0 * t) * std::exp(-t * 22.0) * 0.45 + bright * std::exp(-t * 13.0) * 0.5) * e.velocity;
        bus.add(start + i, v * 0.9, v);
    }
}

void hat(bust& bus, const eventt& e, noiset& noise)
{
    const std::size_t start = frameAt(e.start);
    // Decay and loop length go together: the open hat falls to about 3 % in 0.4 s, the closed one
    // below 1 % in 0.1 s.
    const double decay = e.open ? 9.0 : 48.0;
    double previous = 0;
    for (std::size_t i = 0; i < frameAt(e.open ? 0.4 : 0.1); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double n = noise.next();
        const double v = (n - previous) * 0.5 * std::exp(-t * decay) * 0.22 * e.velocity;
        previous = n;
        bus.add(start + i, v * 0.7, v);
    }
}

void bass(bust& bus, const eventt& e)
{
    const std::size_t start = frameAt(e.start);
    lowPasst filter;
    double phase = 0;
    for (std::size_t i = 0; i < frameAt(e.length + 0.05); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Counts cycles, wrapped into 0..1 by the floor below. The event must hold a pitch; only
        // the first sounds.
        phase += e.pitch[0] / sampleRate;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        const double v = filter.run(saw, 250.0 + 1400.0 * std::exp(-t * 9.0), 0.6) * envelope(t, e.length, 0.004, 0.05) * 0.42;
        bus.add(start + i, v, v);
    }
}

void pad(bust& bus, const eventt& e)
{
    const std::size_t start = frameAt(e.start);
    const double release = 0.9;
    // Two saws a pitch: even entries go left, tuned down, odd ones right, tuned up, so 220 Hz
    // becomes about 219.63 and 220.37 Hz. Entry v belongs to pitch v / 2.
    std::vector<double> phases(e.pitch.size() * 2, 0.0);
    lowPasst left, right;
    for (std::size_t i = 0; i < frameAt(e.length + release); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double l = 0, r = 0;
        for (std::size_t v = 0; v < phases.size(); ++v) {
            const double detune = (v % 2 ? 1.0017 : 0.9983);
            phases[v] += e.pitch[v / 2] * detune / sampleRate;
            phases[v] -= std::floor(phases[v]);
            const double saw = 2.0 * phases[v] - 1.0;
            (v % 2 ? r : l) += saw;
        }
        const double amp = envelope(t, e.length, 0.7, release) * 0.07;
        // Follows score time, not note time, so the sweep runs on unbroken across successive
        // chords, between 400 and 1400 Hz.
        const double sweep = 900.0 + 500.0 * std::sin(2 * pi * 0.13 * (e.start + t));
        bus.add(start + i, left.run(l, sweep, 0.3) * amp, right.run(r, sweep, 0.3) * amp);
    }
}

void lead(bust& bus, const eventt& e)
{
    const std::size_t start = frameAt(e.start);
    lowPasst filter;
    double phase = 0;
    for (std::size_t i = 0; i < frameAt(e.length + 0.12); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double vibrato = t > 0.15 ? 1.0 + 0.004 * std::sin(2 * pi * 5.5 * t) : 1.0;
        phase += e.pitch[0] * vibrato / sampleRate;
        phase -= std::floor(phase);
        const double pulse = phase < 0.3 ? 1.0 : -1.0;
        const double v = filter.run(pulse, 1200.0 + 2600.0 * std::exp(-t * 6.0), 0.4) * envelope(t, e.length, 0.01, 0.12) * 0.13;
        bus.add(start + i, v, v);
    }
}

// Ping-pong echo, three eighth-steps late, for the lead.
void echo(std::vector<float>& bus, double tempo)
{
    const std::size_t delay = frameAt(60.0 / tempo * 0.75);
    for (std::size_t f = delay; 2 * f + 1 < bus.size(); ++f) {
        // Working in place from front to back echoes each echo again, one delay later on the other
        // side: levels 0.38, 0.14, 0.05. At tempo 120 the delay is 0.375 s, 16537 frames.
        bus[2 * f] += 0.38f * bus[2 * (f - delay) + 1];
        bus[2 * f + 1] += 0.38f * bus[2 * (f - delay)];
    }
}

}  // namespace

std::vector<float> render(const scoret& score)
{
    const std::size_t frames = frameAt(score.seconds() + tailSeconds);
    std::vector<float> dry(frames * 2, 0.0f), leadBus(frames * 2, 0.0f);
    // The lead has its own bus because echo() repeats whatever its bus holds; the other
    // instruments stay dry.
    bust dryBus{dry}, leadOut{leadBus};
    // One generator serves all the drums, so a stroke's noise depends on the strokes before it;
    // starting afresh here makes equal scores render alike.
    noiset noise;
    for (const eventt& e : score.events) {
        switch (e.instrument) {
        case instrumentt::kick: kick(dryBus, e, noise); break;
        case instrumentt::snare: snare(dryBus, e, noise); break;
        case instrumentt::hat: hat(dryBus, e, noise); break;
        case instrumentt::bass: bass(dryBus, e); break;
        case instrumentt::pad: pad(dryBus, e); break;
        case instrumentt::lead: lead(leadOut, e); break;
        }
    }
    echo(leadBus, score.tempo);
    for (std::size_t i = 0; i < dry.size(); ++i) dry[i] += leadBus[i];

    // Starts above zero so that a silent score does not divide by zero.
    float peak = 1e-6f;
    for (float s : dry) peak = std::max(peak, std::fabs(s));
    const double gain = 1.1 / peak;
    // The loudest sample enters tanh at 1.1 and leaves at about 0.80 * 0.92 = 0.74; quieter ones
    // are bent less.
    for (float& s : dry) s = static_cast<float>(std::tanh(s * gain) * 0.92);
    return dry;
}

}  // namespace synth
