// quaver_main.cpp -- the toolchain's entry: one table of subcommands drives dispatch and --help.
#include <cstdio>
#include <exception>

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
int runK3d(int argc, char** argv);
int runArt(int argc, char** argv);
int runDisasm(int argc, char** argv);
int runDv(int argc, char** argv);
}  // namespace quaver

namespace {

constexpr options::actiont commands[] = {
    {"pack", "pack files into a RAR 2.0 archive", quaver::runPack},
    {"link", "append a scrambled archive to the player", quaver::runLink},
    {"unpack", "list, test or extract a RAR archive or a linked player", quaver::runUnpack},
    {"synth", "render a score with the built-in synthesiser to Ogg Vorbis music", quaver::runSynth},
    {"music", "convert any audio file to the player's music: 44100 Hz stereo Ogg Vorbis", quaver::runMusic},
    {"menu", "draw the start-up menu's pictures", quaver::runMenu},
    {"dzn", "build DZN movies from descriptions, dump them as records, render frames", quaver::runDzn},
    {"k3d", "build K3D scenes from descriptions or 3D Studio files, dump them as records", quaver::runK3d},
    {"art", "draw the sample show's pictures", quaver::runArt},
    {"disasm", "decode raw x86 code with the crash report's disassembler", quaver::runDisasm},
    {"dv", "encode or wrap video clips, describe them, decode frames with the player", quaver::runDv},
};

constexpr options::actionst toolchain = {
    .program = "quaver",
    .noun = "command",
    .usage = "COMMAND [ARGUMENTS]...",
    .about = "The authoring toolchain of the Quaver demo system v0.98.",
    .actions = commands,
};

}  // namespace

// A subcommand reports what it can name itself; anything else still ends with a message and status 1.
int main(int argc, char** argv)
{
    try {
        return options::dispatch(toolchain, argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quaver: %s\n", e.what());
        return 1;
    }
}
