// menu.cpp -- `quaver menu`: draws the start-up menu's pictures main_nav.tga, nav_1.tga and nav_2.tga.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "menuart/menu_art.h"
#include "quaver.h"

namespace quaver {

namespace {

constexpr const char* help =
    "Usage: quaver menu OUTDIR\n"
    "Draws the start-up menu's pictures into OUTDIR: main_nav.tga (the 107 x 140 panel with the labels full screen,\n"
    "window, leave and start on their click regions), nav_1.tga and nav_2.tga (the highlight of the chosen window\n"
    "or full screen). The player reads them as the archive members menu\\main_nav.tga, menu\\nav_1.tga and\n"
    "menu\\nav_2.tga. The same bytes on every run.\n";

}  // namespace

int runMenu(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && outDir.empty()) outDir = argv[i];
        else return fail("menu", "", std::string("unexpected argument '") + argv[i] + "'; see 'quaver menu --help'");
    }
    if (outDir.empty()) return fail("menu", "", "an output folder is needed; see 'quaver menu --help'");
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) return fail("menu", outDir, error.message());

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
        if (!writeFileAtomic(path, menuart::encodeTga(p.picture), &problem)) return fail("menu", path.string(), problem);
    }
    return 0;
}

}  // namespace quaver
