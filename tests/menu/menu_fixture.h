// menu_fixture.h -- the menu tests' surroundings: heaps, the menu pictures served from memory as TGA files, and
// the video system's window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "menu/menu_local.h"
#include "support/engine.h"
#include "support/memory_files.h"
#include "video/video.h"

namespace menutest {

using testing_support::files;
using testing_support::memoryFiles;

// A 32-bit TGA, bottom row first; pixel(x, yFromBottom) gives 0xAARRGGBB.
template <class Pixel>
std::vector<std::uint8_t> makeTga(int width, int height, Pixel pixel)
{
    std::vector<std::uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = static_cast<std::uint8_t>(width), file[13] = static_cast<std::uint8_t>(width >> 8);
    file[14] = static_cast<std::uint8_t>(height), file[15] = static_cast<std::uint8_t>(height >> 8);
    file[16] = 32;
    file[17] = 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixel(x, y);
            for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(p >> (8 * k)));
        }
    return file;
}

// The panel: opaque everywhere except a transparent 20 x 20 corner at the top left (client coordinates).
constexpr std::uint32_t panelColour = 0xFF4080C0u;
constexpr std::uint32_t nav1Colour = 0xFF10E020u;
constexpr std::uint32_t nav2Colour = 0x80F01030u;
inline std::uint32_t panelPixel(int x, int yFromBottom) { return x < 20 && yFromBottom >= 120 ? 0x00FFFFFFu : panelColour; }

// The menu ends the process with status 0 when leave is clicked; inside a test that must not pass for success.
// Tests that expect it clear the flag first (in their death-test child).
inline bool exitForbidden;
inline void failPrematureExit()
{
    if (exitForbidden) std::_Exit(99);
}

class Menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const int registered = std::atexit(failPrematureExit);
        (void)registered;
        exitForbidden = true;
        testing_support::startEngine();
        files()["menu\\main_nav.tga"] = makeTga(107, 140, panelPixel);
        files()["menu\\nav_1.tga"] = makeTga(48, 20, [](int, int) { return nav1Colour; });
        files()["menu\\nav_2.tga"] = makeTga(48, 20, [](int, int) { return nav2Colour; });
        params = {};
    }
    void TearDown() override
    {
        exitForbidden = false;
        testing_support::stopEngine();
    }

    systemParamst params;
};

}  // namespace menutest
