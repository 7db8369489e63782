// art.cpp -- `quaver art`: draws the sample show's pictures (PNG, JPEG and TGA files) into a folder.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "art/art.h"
#include "quaver.h"

namespace quaver {

namespace {

// Parses the command line, has art::drawShow produce named pictures as finished bytes, and writes
// them below the output folder. runArt does the drawing through the art library and only deals
// with paths and failures itself. It stops at the first failure, and the pictures written before
// that stay on disk.
constexpr options::optiont artOptions[] = {
    {"--fonts", "DIR", options::kindt::text, "where the DejaVu TrueType fonts are (default /usr/share/fonts/truetype/dejavu)"},
};
constexpr const char* artOperands[] = {"OUTDIR"};

// Designated initialisers must follow the order in which the fields are declared, so a new entry
// has to go in its declared place.
constexpr options::syntaxt syntax = {
    .program = "quaver art",
    .about = "Draws the sample show's pictures into OUTDIR: skies, plasma and noise textures, glows, sprites, the\n"
             "KALINDOR logo and the titles set in the DejaVu fonts, flat shapes and colour bars, the 3D scenes' textures\n"
             "and alpha masks, and the frames of the clips (ripple/ and radar/). The same bytes on every run. Pictures\n"
             "with alpha hold premultiplied colour.",
    .options = artOptions,
    .operands = artOperands,
    .usage = "OUTDIR [--fonts DIR]",
};

}  // namespace

int runArt(int argc, char** argv)
{
    options::parsedt args;
    // A status of 0 or more means the parser has settled the run, and it becomes the exit code; a
    // negative one lets the command go on.
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const std::string outDir = args.operands[0];
    const std::string fontDir = options::text(args, "--fonts", "/usr/share/fonts/truetype/dejavu");
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) return fail("art", outDir, error.message());
    try {
        for (const art::picturet& p : art::drawShow(fontDir)) {
            const std::filesystem::path path = std::filesystem::path(outDir) / p.name;
            std::string problem;
            // A picture's name may hold a subfolder, so its parent is made for each picture. A
            // folder that exists already is no error.
            std::filesystem::create_directories(path.parent_path(), error);
            if (error) return fail("art", path.parent_path().string(), error.message());
            if (!writeFileAtomic(path, p.bytes, &problem)) return fail("art", path.string(), problem);
        }
    } catch (const std::runtime_error& e) {
        return fail("art", "", e.what());
    }
    return 0;
}

}  // namespace quaver
