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

constexpr const char* help =
    "Usage: quaver art OUTDIR [--fonts DIR]\n"
    "Draws the sample show's pictures into OUTDIR: skies, plasma and noise textures, glows, sprites, the\n"
    "KALINDOR logo and the titles set in the DejaVu fonts, flat shapes and colour bars. The same bytes on every\n"
    "run. Pictures with alpha hold premultiplied colour.\n"
    "\n"
    "  --fonts DIR  where the DejaVu TrueType fonts are (default /usr/share/fonts/truetype/dejavu)\n"
    "  -h, --help   show this help\n";

}  // namespace

int runArt(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string outDir, fontDir = "/usr/share/fonts/truetype/dejavu";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fonts" && i + 1 < argc) fontDir = argv[++i];
        else if (arg[0] != '-' && outDir.empty()) outDir = arg;
        else return fail("art", "", "unexpected argument '" + arg + "'; see 'quaver art --help'");
    }
    if (outDir.empty()) return fail("art", "", "an output folder is needed; see 'quaver art --help'");
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) return fail("art", outDir, error.message());
    try {
        for (const art::picturet& p : art::drawShow(fontDir)) {
            const std::filesystem::path path = std::filesystem::path(outDir) / p.name;
            std::string problem;
            if (!writeFileAtomic(path, p.bytes, &problem)) return fail("art", path.string(), problem);
        }
    } catch (const std::runtime_error& e) {
        return fail("art", "", e.what());
    }
    return 0;
}

}  // namespace quaver
