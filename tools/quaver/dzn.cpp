// dzn.cpp -- `quaver dzn`: build movies from descriptions, dump them as records, render frames to pictures.
#include <cstdio>

#include "dzn/dzn.h"
#include "movie/flick.h"
#include "quaver.h"
#include "render/renderer.h"

namespace {

// Compiles, dumps and previews movies, one function per action, with the dzn library doing the
// conversions. build and dump are opposites that meet in the record form: build accepts what dump
// prints. Both hand a conversion lambda to a shared helper in quaver, which deals with the files
// around it. render plays the movie off-screen and passes the pictures on through a writer it is
// given. runDzn chooses among them by name.
constexpr const char* command = "dzn";

using options::kindt;

constexpr const char* descriptionNote = "The README's section \"Movie descriptions\" describes the description format.\n";

constexpr options::optiont buildOptions[] = {
    {"-o", "OUT.dzn", kindt::text, "the movie to write", true},
};
constexpr const char* buildOperands[] = {"DESCRIPTION.json"};
constexpr options::syntaxt buildSyntax = {
    .program = "quaver dzn",
    .action = "build",
    .about = "Compiles a movie description (bitmaps, shapes, sprites, video and scene objects, keyframed layers),\n"
             "or the record form that dump prints, into a DZN file.",
    .options = buildOptions,
    .operands = buildOperands,
    .notes = descriptionNote,
    .usage = "DESCRIPTION.json -o OUT.dzn",
};

// The lambda only turns a parsed document into bytes. It reports failure by throwing dzn::errort
// and collects warnings in the list it is handed.
int build(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(buildSyntax, argc, argv, &args); status >= 0) return status;
    return quaver::buildFromDescription(command, args.operands[0], options::text(args, "-o"),
                                        [](const dzn::jsont& document, const std::filesystem::path& baseDir,
                                           std::vector<std::string>* warnings) {
        // The document itself decides which way it is read; there is no option for it. Records
        // already spell out the movie and need neither a base folder nor warnings, while a
        // description may name other files, which are looked up from baseDir.
        const dzn::designt design = dzn::isRecordForm(document) ? dzn::fromRecords(document)
                                                                : dzn::compile(document, baseDir, warnings);
        // The finished bytes go through the player's own check before they are returned, so a
        // movie the player would refuse ends in an error instead of an output file.
        std::vector<std::uint8_t> file = dzn::write(design);
        char why[200];
        if (!flick::checkDZN(file, why, sizeof why)) throw dzn::errort(std::string("the player would refuse the movie: ") + why);
        return file;
    });
}

constexpr options::optiont dumpOptions[] = {
    {"-o", "OUT.json", kindt::text, "write the records there (default: standard output)"},
};
constexpr const char* dumpOperands[] = {"IN.dzn"};
constexpr options::syntaxt dumpSyntax = {
    .program = "quaver dzn",
    .action = "dump",
    .about = "Prints every record of a DZN file as JSON; building the output gives the same file.",
    .options = dumpOptions,
    .operands = dumpOperands,
    .usage = "IN.dzn [-o OUT.json]",
};

// Shares its helper with the scene tool's dump; just the reading, rewriting and printing in the
// lambda are particular to movies.
int dump(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(dumpSyntax, argc, argv, &args); status >= 0) return status;
    return quaver::dumpRecords(command, args.operands[0], options::text(args, "-o", ""),
                               [](const std::vector<std::uint8_t>& file, bool* sameBytes) {
        // The design is written again at once and compared byte for byte with the input. sameBytes
        // therefore tells the helper whether these records really lead back to the same file,
        // which fails if the input holds something the design does not keep or orders differently.
        const dzn::designt design = dzn::read(file);
        *sameBytes = dzn::write(design) == file;
        return dzn::printRecords(dzn::toRecords(design));
    });
}

// Fractions are welcome here, unlike in the clip tool's render, because a movie can be
// interpolated between two frames.
constexpr options::optiont renderOptions[] = {
    // name      value        kind           help                                                        required
    {"--frames", "F1,F2,...", kindt::frames, "the frame numbers to draw, in this order; fractions interpolate", true},
    {"--out",    "DIR",       kindt::text,   "the folder for the pictures DIR/<frame>.png (created if missing)", true},
    {"--size",   "WxH",       kindt::size,   "picture size (16 to 4096 each way, default 640x480)"},
    {"--renderer", "gl|d3d8", kindt::text,   "the renderer that draws: OpenGL (the default) or Direct3D 8"},
};
constexpr const char* renderOperands[] = {"IN.dzn"};
constexpr options::syntaxt renderSyntax = {
    .program = "quaver dzn",
    .action = "render",
    .about = "Plays the movie off-screen with the player and writes each listed frame to a PNG picture. The show\n"
             "clock runs at frame / 25 seconds; clips the movie names are read beside IN.dzn.",
    .options = renderOptions,
    .operands = renderOperands,
    .usage = "IN.dzn --frames F1,F2,... --out DIR [--size WxH] [--renderer gl|d3d8]",
};

// Options are checked before the movie is read. The drawing itself happens inside renderPictures,
// which supplies the writer for the finished pictures.
int render(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(renderSyntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0], outDir = options::text(args, "--out");
    // These are the defaults promised in the help text; they hold when --size is absent.
    int width = 640, height = 480;
    options::size(args, "--size", &width, &height);
    // Zero stands for an unknown name. As the fallback "gl" is a valid name, the error is reached
    // only with --renderer given, so the lookup without a fallback in the message finds a text.
    const std::int32_t kind = renderer_kindNamed(options::text(args, "--renderer", "gl"));
    if (!kind) return options::mistake(renderSyntax, std::string("--renderer wants gl or d3d8, not '") + options::text(args, "--renderer") + "'");
    std::vector<std::pair<std::string, float>> list;
    // Each frame keeps its typed text beside its value, so a picture can be named as the user
    // wrote it. Frame 12.5 is drawn at 12.5 / 25 = 0.5 seconds.
    for (const options::momentt& m : options::moments(args, "--frames"))
        list.emplace_back(m.text, static_cast<float>(m.value));
    std::string problem;
    // Left non-const on purpose of the move below; a const value would be copied there without any
    // warning.
    auto movie = quaver::readFile(in, &problem);
    if (!movie) return quaver::fail(command, in, problem);
    return quaver::renderPictures(command, in, outDir, "frame", [&](const quaver::picturewritert& write) {
        // The move gives the bytes away, so this lambda may run only once. The path is made
        // absolute first because a bare name such as "intro.dzn" has an empty parent, while its
        // absolute form yields the current folder, where the clips are looked up.
        dzn::render(std::move(*movie), list, width, height, kind, write, std::filesystem::absolute(in).parent_path());
    });
}

// The names here are what the user types after "quaver dzn". They also appear in the usage text
// below, which has to be kept in step by hand.
constexpr options::actiont actions[] = {
    {"build", "compile a movie description or the record form into a DZN file", build},
    {"dump", "print every record of a DZN file as JSON", dump},
    {"render", "play the movie off-screen and write chosen frames as PNG pictures", render},
};

constexpr options::actionst dznActions = {
    .program = "quaver dzn",
    .noun = "action",
    .usage = "build|dump|render ...",
    .about = "Builds, reads and previews DZN movies.",
    .actions = actions,
    .notes = descriptionNote,
};

}  // namespace

namespace quaver {

int runDzn(int argc, char** argv) { return options::dispatch(dznActions, argc, argv); }

}  // namespace quaver
