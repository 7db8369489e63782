// music.cpp -- `quaver music`: any audio file to the player's music format, 44100 Hz stereo Ogg Vorbis.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/audio_decoder.h"
#include "audio/vorbis_encoder.h"
#include "quaver.h"

namespace quaver {

namespace {

constexpr const char* help =
    "Usage: quaver music IN -o OUT.ogg [-q QUALITY]\n"
    "Converts any audio file that libavformat reads (WAV, FLAC, MP3, Ogg, ...) to 44100 Hz stereo Ogg Vorbis,\n"
    "the only music the player plays. Mono becomes stereo, other rates are resampled. QUALITY is -0.1 to 1.0\n"
    "(default 0.4, about 128 kbit/s).\n";

}  // namespace

int runMusic(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string in, out;
    float quality = 0.4f;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
        else if (std::strcmp(argv[i], "-q") == 0 && i + 1 < argc) {
            char* end = nullptr;
            quality = std::strtof(argv[++i], &end);
            if (*end || quality < -0.1f || quality > 1.0f) return fail("music", "", "quality must be -0.1 to 1.0");
        } else if (argv[i][0] != '-' && in.empty()) in = argv[i];
        else return fail("music", "", std::string("unexpected argument '") + argv[i] + "'; see 'quaver music --help'");
    }
    if (in.empty() || out.empty()) return fail("music", "", "an input and -o OUT.ogg are needed; see 'quaver music --help'");

    std::string problem;
    std::fprintf(stderr, "quaver music: decoding %s\n", in.c_str());
    const std::vector<float> samples = audio::decodeToStereo44100(in, &problem);
    if (samples.empty()) return fail("music", in, problem);
    std::fprintf(stderr, "quaver music: encoding %.1f seconds\n", samples.size() / 2 / 44100.0);
    const auto ogg = audio::encodeVorbis(samples, quality, std::filesystem::path(in).stem().string(), &problem);
    if (ogg.empty()) return fail("music", out, problem);
    if (!writeFileAtomic(out, ogg, &problem)) return fail("music", out, problem);
    return 0;
}

}  // namespace quaver
