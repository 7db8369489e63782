// dv.cpp -- `quaver dv`: encode or wrap video clips, describe them, and decode frames with the player.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "clip/dv_format.h"
#include "dv/dv_tool.h"
#include "image/image_png.h"
#include "quaver.h"

namespace {

// Offers three actions on video clips, each a function that parses its own options and returns an
// exit code. encode turns a video or a folder of pictures into a stream and writes it out; info
// reads a clip back and lists its frames; render decodes chosen frames into PNG files. The dvtool
// library does the media work and reports trouble by throwing errort, which each action catches
// and turns into a message. runDv picks the action from the table at the end.
constexpr const char* command = "dv";

using options::kindt;

constexpr const char* clipNote = "Clips are one MPEG-4 Part 2 stream without B-frames, one coded plane per frame, played at\n"
                                 "30 frames a second.\n";

// The number ranges for --fps and --quality stand in this table. The rule that sizes must be even
// cannot be put here, so encode checks it by hand.
constexpr options::optiont encodeOptions[] = {
    // name       value      kind             help                                                          required group low high
    {"-o",        "OUT.dv",  kindt::text,     "the clip to write", true},
    {"--size",    "WxH",     kindt::size,     "scale the pictures (even, 16 to 1024 each way; default the input's)", false, 1},
    {"--fps",     "N",       kindt::integer,  "sample a video N times a second (default 30)", false, 0, 1, 240},
    {"--quality", "Q",       kindt::integer,  "the quantiser, 2 (finest) to 31 (default 4)", false, 0, 2, 31},
    {"--copy",    nullptr,   kindt::flag,     "wrap an MPEG-4 Part 2 stream's planes as they are; refuses B-frames", false, 1},
};
constexpr const char* encodeOperands[] = {"INPUT"};
constexpr options::syntaxt encodeSyntax = {
    .program = "quaver dv",
    .action = "encode",
    .about = "Encodes any video libavformat reads, or a folder of PNG files taken in name order (one frame each),\n"
             "into a clip; with --copy wraps an MPEG-4 Part 2 stream without re-encoding it.",
    .options = encodeOptions,
    .operands = encodeOperands,
    .notes = clipNote,
    .usage = "INPUT -o OUT.dv [--size WxH] [--fps N] [--quality Q] [--copy]",
};

// Builds the whole stream in memory before it touches the output, so an encoding that fails leaves
// an existing clip as it was.
int encode(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(encodeSyntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0], out = options::text(args, "-o");
    dvtool::encodeOptionst settings;
    const bool live = isatty(STDERR_FILENO);   // the frame count is shown only to a person watching
    // Width and height keep the defaults of encodeOptionst unless --size is given, which is why
    // the check below first asks whether it was.
    options::size(args, "--size", &settings.width, &settings.height);
    // The size must not exceed maxDimension and must be even in both directions: 640x480 passes,
    // while 641x480 is refused for its odd width.
    if (options::given(args, "--size") && (settings.width > dv::maxDimension || settings.height > dv::maxDimension ||
                                           settings.width % 2 || settings.height % 2))
        return options::mistake(encodeSyntax, std::string("--size wants WxH, even, 16 to 1024 each, not '") +
                                                  options::text(args, "--size") + "'");
    // The current value serves as the fallback, so the default stays in encodeOptionst and is not
    // repeated here.
    settings.fps = options::integer(args, "--fps", settings.fps);
    settings.quality = options::integer(args, "--quality", settings.quality);
    // Checked before the library is called, so that a mistyped path gets a plain message.
    if (!std::filesystem::exists(in)) return quaver::fail(command, in, "no such file or folder");
    dvtool::streamt stream;
    try {
        // Copying takes no settings, so --fps and --quality have no effect on it. An encoding that
        // nobody watches gets an empty callback, which keeps the counter's carriage returns out of
        // logs.
        if (options::given(args, "--copy")) stream = dvtool::copy(in);
        else if (live) stream = dvtool::encode(in, settings, [](int frames) { std::fprintf(stderr, "\rquaver dv: %d frames", frames); });
        else stream = dvtool::encode(in, settings, {});
    } catch (const dvtool::errort& e) {
        // The counter line ends without a newline, so one is printed first to keep the error from
        // running into it.
        if (live) std::fputc('\n', stderr);
        return quaver::fail(command, in, e.what());
    }
    // Leaves the counter line before the summary is printed. A copy never draws the counter and
    // needs no newline.
    if (live && stream.frames.size() >= 30 && !options::given(args, "--copy")) std::fputc('\n', stderr);
    std::string problem;
    if (!quaver::writeFileAtomic(out, dvtool::writeDV(stream), &problem)) return quaver::fail(command, out, problem);
    std::fprintf(stderr, "quaver dv: %s: %dx%d, %zu frames\n", out.c_str(), stream.width, stream.height, stream.frames.size());
    return 0;
}

constexpr const char* infoOperands[] = {"IN.dv"};
constexpr options::syntaxt infoSyntax = {
    .program = "quaver dv",
    .action = "info",
    .about = "Prints the clip's size, its number of frames, and each frame's number, type (I, P, S) and size in bytes.",
    .operands = infoOperands,
};

int info(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(infoSyntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0];
    std::string problem;
    const auto file = quaver::readFile(in, &problem);
    if (!file) return quaver::fail(command, in, problem);
    try {
        const dvtool::streamt stream = dvtool::readDV(*file);
        std::printf("size %dx%d\nframes %zu\n", stream.width, stream.height, stream.frames.size());
        for (std::size_t i = 0; i < stream.frames.size(); ++i) {
            const dv::frameKind kind = dv::firstFrameKind(stream.frames[i]);
            // The value none has to be caught before the lookup, because the letter table is
            // indexed by the kind's number. Such a frame is listed with a dash.
            const char letter = kind == dv::frameKind::none ? '-' : dv::frameKindLetter[static_cast<int>(kind)];
            std::printf("%zu %c %zu\n", i, letter, stream.frames[i].size());
        }
    } catch (const dvtool::errort& e) {
        return quaver::fail(command, in, e.what());
    }
    return 0;
}

constexpr options::optiont renderOptions[] = {
    {"--frames", "N1,N2,...", kindt::frames, "the frames to write, counted from 0", true},
    {"--out",    "DIR",       kindt::text,   "the folder for the pictures DIR/N.png (created if missing)", true},
};
constexpr const char* renderOperands[] = {"IN.dv"};
constexpr options::syntaxt renderSyntax = {
    .program = "quaver dv",
    .action = "render",
    .about = "Decodes the clip in order with the player's own decoder and writes the listed frames at the clip's\n"
             "own size as PNG pictures.",
    .options = renderOptions,
    .operands = renderOperands,
    .usage = "IN.dv --frames N1,N2,... --out DIR",
};

// Checks the frame list before it reads the clip or creates the folder, so a wrong number leaves
// nothing behind.
int render(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(renderSyntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0], outDir = options::text(args, "--out");
    std::vector<int> wanted;
    for (const options::momentt& m : options::moments(args, "--frames")) {
        // Frame lists may hold fractions in general, but a clip has only whole frames. 12.5 is cut
        // to 12, differs from the original and is refused; 12.0 passes.
        if (m.value != static_cast<double>(static_cast<int>(m.value)))
            return options::mistake(renderSyntax, "'" + m.text + "' is not a whole frame number");
        wanted.push_back(static_cast<int>(m.value));
    }
    std::string problem;
    const auto clip = quaver::readFile(in, &problem);
    if (!clip) return quaver::fail(command, in, problem);
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) return quaver::fail(command, outDir, error.message());
    try {
        // The library calls this with each decoded picture. Throwing is the callback's way to stop
        // the decoding, and the catch below turns the exception into the exit code. Pictures
        // written by then remain.
        dvtool::render(*clip, wanted, [&](int n, int width, int height, const std::vector<std::uint8_t>& rgba) {
            // The name comes from the frame number alone, so pictures left by an earlier run into
            // the same folder are replaced.
            const std::filesystem::path path = std::filesystem::path(outDir) / (std::to_string(n) + ".png");
            const std::vector<std::uint8_t> png = image::encodePng(width, height, rgba, image::pngChannelst::rgba);
            // An empty result is the encoder's sign of failure and carries no reason, so one is
            // set here. The test below checks png first, so writeFileAtomic is not called and
            // cannot replace the message.
            if (png.empty()) problem = "libpng cannot write the picture";
            if (png.empty() || !quaver::writeFileAtomic(path, png, &problem)) throw dvtool::errort(path.string() + ": " + problem);
            std::fprintf(stderr, "quaver dv: frame %d -> %s\n", n, path.c_str());
        });
    } catch (const dvtool::errort& e) {
        return quaver::fail(command, in, e.what());
    }
    return 0;
}

// The handlers must be declared above this table and share one signature. A new action needs its
// function, a row here and its name in the usage text below.
constexpr options::actiont actions[] = {
    {"encode", "encode a video or a PNG folder, or wrap an MPEG-4 Part 2 stream, into a clip", encode},
    {"info", "print a clip's size and each frame's type and size", info},
    {"render", "decode a clip with the player and write chosen frames as PNG pictures", render},
};

constexpr options::actionst dvActions = {
    .program = "quaver dv",
    .noun = "action",
    .usage = "encode|info|render ...",
    .about = "Makes and checks video clips (DV files) for the player.",
    .actions = actions,
    .notes = clipNote,
};

}  // namespace

namespace quaver {

int runDv(int argc, char** argv) { return options::dispatch(dvActions, argc, argv); }

}  // namespace quaver
