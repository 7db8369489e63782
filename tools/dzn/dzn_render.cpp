// dzn_render.cpp -- playing a movie file off-screen with the real player and renderer, frame numbers to PNG files.
#include <cstring>

#include "archive/file.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "core/main_local.h"
#include "core/system.h"
#include "dzn/dzn.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "movie/flick_local.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "video/video.h"

namespace dzn {

namespace {

constexpr const char* movieName = "movie.dzn";   // the one member the render's file table serves

std::vector<std::uint8_t>& movieBytes()
{
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

std::int32_t loadFile(const char* name, void* destination)
{
    if (std::strcmp(name, movieName) != 0) return 0;
    std::memcpy(destination, movieBytes().data(), movieBytes().size());
    return static_cast<std::int32_t>(movieBytes().size());
}
std::int32_t loadFileToTemp(const char* name) { return loadFile(name, interfaces.mem->temparea); }
void initFiles(void*) {}
void freeFiles() {}
filet movieFile = {.initSystem = initFiles, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp, .freeSystem = freeFiles};

}  // namespace

void render(std::vector<std::uint8_t> movie, const std::vector<std::pair<std::string, float>>& frames, int width,
            int height, std::int32_t rendererKind, const std::function<void(const std::string& text, const std::vector<std::uint8_t>& png)>& write)
{
    if (movie.size() > TEMP_SIZE) throw errort("larger than the 16 MiB the player loads a file into");
    char why[200];
    if (!flick::checkDZN(movie, why, sizeof why)) throw errort(why);
    movieBytes() = std::move(movie);

    // The player's start-up, off-screen and without the sound library, which a picture does not need; the movie
    // comes from memory instead of an archive, and the loading step stays locked so that uploading the bitmaps
    // draws nothing.
    sys_setHeadless(true);
    getInterfaces();
    interfaces.ssab = nullptr;
    interfaces.file = &movieFile;
    interfaces.log->initSystem("demosystem.log");
    interfaces.mem->init(40000000);
    interfaces.tmem->init(80000000);
    interfaces.malloc->initSystem(0x1000000);
    interfaces.video->initSystem();
    script::state.registry = &interfaces;
    script::state.loadingLocked = 1;
    if (interfaces.video->setMode(width, height, 32, 0, rendererKind) < 0) throw errort("the off-screen display did not open");

    ::designt* design = interfaces.flick->loadDZN(movieName);
    interfaces.flick->prepareDZN(design);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4), rgba(bgra.size());
    for (const auto& [text, frame] : frames) {
        interfaces.renderer->ClearBuffer();
        interfaces.flick->showDZN(design, frame);
        interfaces.renderer->GetBuffer(0, 0, width, height, bgra.data());
        // Bottom row first, blue-green-red-alpha; the PNG wants the top row first in red-green-blue order.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* s = &bgra[4 * (static_cast<std::size_t>(height - 1 - y) * width + x)];
                std::uint8_t* d = &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
            }
        interfaces.renderer->ShowBuffer();
        try {
            write(text, encodePng(width, height, rgba));
        } catch (...) {
            freeSystem();
            throw;
        }
    }
    freeSystem();
}

}  // namespace dzn
