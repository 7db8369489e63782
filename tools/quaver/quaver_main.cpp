// quaver_main.cpp -- the toolchain's entry: one table of subcommands drives dispatch and --help.
#include <cstdio>
#include <cstring>

#include "quaver.h"

// One declaration per subcommand, each in its own file tools/quaver/<name>.cpp.
namespace quaver {
int runPack(int argc, char** argv);
int runLink(int argc, char** argv);
int runUnpack(int argc, char** argv);
int runSynth(int argc, char** argv);
int runMusic(int argc, char** argv);
int runMenu(int argc, char** argv);
int runDzn(int argc, char** argv);
int runArt(int argc, char** argv);
}  // namespace quaver

namespace {

constexpr quaver::commandt commands[] = {
    {"pack", "pack files into a RAR 2.0 archive", quaver::runPack},
    {"link", "append a scrambled archive to the player", quaver::runLink},
    {"unpack", "list, test or extract a RAR archive or a linked player", quaver::runUnpack},
    {"synth", "render a score with the built-in synthesiser to Ogg Vorbis music", quaver::runSynth},
    {"music", "convert any audio file to the player's music: 44100 Hz stereo Ogg Vorbis", quaver::runMusic},
    {"menu", "draw the start-up menu's pictures", quaver::runMenu},
    {"dzn", "build DZN movies from descriptions, dump them as records, render frames", quaver::runDzn},
    {"art", "draw the sample show's pictures", quaver::runArt},
};

int usage(FILE* out)
{
    std::fprintf(out, "Usage: quaver COMMAND [ARGUMENTS]...\n"
                      "The authoring toolchain of the Quaver demo system v0.98.\n\nCommands:\n");
    for (const auto& command : commands) std::fprintf(out, "  %-8s %s\n", command.name, command.summary);
    std::fprintf(out, "\n'quaver COMMAND --help' describes each command.\n");
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage(stderr);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return usage(stdout);
    for (const auto& command : commands)
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "quaver: unknown command '%s'\n", argv[1]);
    return usage(stderr);
}
