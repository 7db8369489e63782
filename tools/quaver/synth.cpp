// synth.cpp -- `quaver synth`: renders a score with the built-in synthesiser to Ogg Vorbis music.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/vorbis_encoder.h"
#include "quaver.h"
#include "synth/synth.h"

namespace quaver {

namespace {

constexpr const char* help =
    "Usage: quaver synth SCORE -o OUT.ogg [-q QUALITY]\n"
    "Renders a score with the built-in synthesiser (kick, snare, hat, bass, pad, lead) and writes 44100 Hz stereo\n"
    "Ogg Vorbis music, the same bytes for the same score. QUALITY is -0.1 to 1.0 (default 0.4).\n"
    "The score format is described at the top of show/music/kalindor.score.\n";

}  // namespace

int runSynth(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string score, out;
    float quality = 0.4f;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
        else if (std::strcmp(argv[i], "-q") == 0 && i + 1 < argc) quality = std::strtof(argv[++i], nullptr);
        else if (argv[i][0] != '-' && score.empty()) score = argv[i];
        else return fail("synth", "", std::string("unexpected argument '") + argv[i] + "'; see 'quaver synth --help'");
    }
    if (score.empty() || out.empty()) return fail("synth", "", "a score and -o OUT.ogg are needed; see 'quaver synth --help'");
    if (quality < -0.1f || quality > 1.0f) return fail("synth", "", "quality must be -0.1 to 1.0");

    std::string problem;
    const auto text = readFile(score, &problem);
    if (!text) return fail("synth", score, problem);
    synth::scoret parsed;
    if (!synth::parseScore(std::string(text->begin(), text->end()), &parsed, &problem)) return fail("synth", score, problem);

    std::fprintf(stderr, "quaver synth: rendering %.1f seconds of music\n", parsed.seconds());
    const std::vector<float> samples = synth::render(parsed);
    const std::vector<std::uint8_t> ogg = audio::encodeVorbis(samples, quality, std::filesystem::path(score).stem().string(), &problem);
    if (ogg.empty()) return fail("synth", out, problem);
    if (!writeFileAtomic(out, ogg, &problem)) return fail("synth", out, problem);
    return 0;
}

}  // namespace quaver
