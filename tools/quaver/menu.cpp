// menu.cpp -- `quaver menu`: draws the start-up menu's pictures main_nav.tga, nav_1.tga and nav_2.tga.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "menuart/menu_art.h"
#include "quaver.h"

namespace quaver {

namespace {

// Draws three pictures in memory, encodes each as TGA and writes it into the output folder.
// runMenu takes the folder from the command line, creates it when needed and then works through a
// table that pairs file names with pictures.
constexpr const char* menuOperands[] = {"OUTDIR"};

constexpr options::syntaxt syntax = {
    .program = "quaver menu",
    .about =
    "Draws the start-up menu's pictures into OUTDIR: main_nav.tga (the 107 x 140 panel with the labels full screen,\n"
    "window, leave and start on their click regions), nav_1.tga and nav_2.tga (the highlight of the chosen window\n"
    "or full screen). The player reads them as the archive members menu\\main_nav.tga, menu\\nav_1.tga and\n"
    "menu\\nav_2.tga. The same bytes on every run.",
    .operands = menuOperands,
};

}  // namespace

int runMenu(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(syntax, argc, argv, &args); status >= 0) return status;
    const std::string outDir = args.operands[0];
    std::error_code error;
    // A folder that already exists is no error here; missing parent folders are created too.
    std::filesystem::create_directories(outDir, error);
    if (error) return fail("menu", outDir, error.message());

    // Building the table draws all three pictures before the first is written.
    const struct {
        const char* name;
        menuart::picturet picture;
    } pictures[] = {
        {"main_nav.tga", menuart::drawMainNav()},
        {"nav_1.tga", menuart::drawNav(false)},
        {"nav_2.tga", menuart::drawNav(true)},
    };
    for (const auto& p : pictures) {
        const std::filesystem::path path = std::filesystem::path(outDir) / p.name;
        std::string problem;
        // The first failed write ends the run with status 1; pictures written before it stay in
        // the folder.
        if (!writeFileAtomic(path, menuart::encodeTga(p.picture), &problem)) return fail("menu", path.string(), problem);
    }
    return 0;
}

}  // namespace quaver
