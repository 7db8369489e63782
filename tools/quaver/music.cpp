// music.cpp -- `quaver music`: any audio file to the player's music format, 44100 Hz stereo Ogg Vorbis.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/audio_decoder.h"
#include "audio/vorbis_encoder.h"
#include "quaver.h"

namespace quaver {

namespace {

// Decodes an audio file to 44100 Hz stereo samples, encodes them as Ogg Vorbis and writes the
// result. runMusic holds the whole sound in memory between the steps, and each step hands its
// failure text over in the shared problem string.
constexpr options::optiont musicOptions[] = {
    {"-o", "OUT.ogg", options::kindt::text, "the music to write", true},
    {"-q", "QUALITY", options::kindt::number, "Vorbis quality, -0.1 to 1.0 (default 0.4, about 128 kbit/s)", false, 0,
     -0.1, 1.0},
};
constexpr const char* musicOperands[] = {"IN"};

constexpr options::syntaxt syntax = {
    .program = "quaver music",
    .about = "Converts any audio file that libavformat reads (WAV, FLAC, MP3, Ogg, ...) to 44100 Hz stereo Ogg Vorbis,\n"
             "the only music the player plays. Mono becomes stereo, other rates are resampled.",
    .options = musicOptions,
    .operands = musicOperands,
    .usage = "IN -o OUT.ogg [-q QUALITY]",
};

}  // namespace

int runMusic(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0], out = options::text(args, "-o");
    // Without -q the quality is 0.4.
    const auto quality = static_cast<float>(options::number(args, "-q", 0.4));

    std::string problem;
    std::fprintf(stderr, "quaver music: decoding %s\n", in.c_str());
    const std::vector<float> samples = audio::decodeToStereo44100(in, &problem);
    // An empty result stands for failure, so no empty sound reaches the encoder.
    if (samples.empty()) return fail("music", in, problem);
    // Left and right samples both count in size(), hence the division by 2: 882000 samples are
    // 441000 pairs, or 10.0 seconds.
    std::fprintf(stderr, "quaver music: encoding %.1f seconds\n", samples.size() / 2 / 44100.0);
    // The encoder also gets the input's name without folder and extension: songs/intro.flac gives
    // intro.
    const auto ogg = audio::encodeVorbis(samples, quality, std::filesystem::path(in).stem().string(), &problem);
    if (ogg.empty()) return fail("music", out, problem);
    if (!writeFileAtomic(out, ogg, &problem)) return fail("music", out, problem);
    return 0;
}

}  // namespace quaver
