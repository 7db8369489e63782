// synth.cpp -- `quaver synth`: renders a score with the built-in synthesiser to Ogg Vorbis music.
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/vorbis_encoder.h"
#include "quaver.h"
#include "synth/synth.h"

namespace quaver {

namespace {

// Reads a score, parses it, renders it to samples in memory, encodes those as Ogg Vorbis and
// writes the file. runSynth stops at the first step that fails; reading and parsing failures are
// reported against the score, encoding and writing failures against the output.
constexpr options::optiont synthOptions[] = {
    {"-o", "OUT.ogg", options::kindt::text, "the music to write", true},
    {"-q", "QUALITY", options::kindt::number, "Vorbis quality, -0.1 to 1.0 (default 0.4)", false, 0, -0.1, 1.0},
};
constexpr const char* synthOperands[] = {"SCORE"};

constexpr options::syntaxt syntax = {
    .program = "quaver synth",
    .about = "Renders a score with the built-in synthesiser (kick, snare, hat, bass, pad, lead) and writes 44100 Hz stereo\n"
             "Ogg Vorbis music, the same bytes for the same score.",
    .options = synthOptions,
    .operands = synthOperands,
    .notes = "The score format is described at the top of show/music/kalindor.score.\n",
    .usage = "SCORE -o OUT.ogg [-q QUALITY]",
};

}  // namespace

int runSynth(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const std::string score = args.operands[0], out = options::text(args, "-o");
    // Without -q the quality is 0.4.
    const auto quality = static_cast<float>(options::number(args, "-q", 0.4));

    std::string problem;
    const auto text = readFile(score, &problem);
    if (!text) return fail("synth", score, problem);
    synth::scoret parsed;
    // The parser takes a string, so the bytes are copied into one; parsed is used only after it
    // reports success.
    if (!synth::parseScore(std::string(text->begin(), text->end()), &parsed, &problem)) return fail("synth", score, problem);

    std::fprintf(stderr, "quaver synth: rendering %.1f seconds of music\n", parsed.seconds());
    const std::vector<float> samples = synth::render(parsed);
    // The score's name without folder and extension goes to the encoder: show/music/kalindor.score
    // gives kalindor.
    const std::vector<std::uint8_t> ogg = audio::encodeVorbis(samples, quality, std::filesystem::path(score).stem().string(), &problem);
    // Empty output means the encoder failed, and stopping here keeps an earlier music file from
    // being replaced.
    if (ogg.empty()) return fail("synth", out, problem);
    if (!writeFileAtomic(out, ogg, &problem)) return fail("synth", out, problem);
    return 0;
}

}  // namespace quaver
