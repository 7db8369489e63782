// dv_render.cpp -- decoding a clip with the player's own clip module, frame by frame in order.
#include <algorithm>
#include <cstring>

#include "archive/file.h"
#include "clip/dv.h"
#include "clip/dv_format.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "core/system.h"
#include "dv/dv_tool.h"
#include "memory/memsys.h"
#include "platform/sys.h"

namespace dvtool {

namespace {

constexpr const char* clipName = "clip.dv";   // the one member the render's file table serves

const std::vector<std::uint8_t>* clipBytes;

std::int32_t loadFile(const char* name, void* destination)
{
    if (!clipBytes || std::strcmp(name, clipName) != 0) return 0;
    std::memcpy(destination, clipBytes->data(), clipBytes->size());
    return static_cast<std::int32_t>(clipBytes->size());
}
std::int32_t loadFileToTemp(const char* name) { return loadFile(name, interfaces.mem->temparea); }
void initFiles(void*) {}
void freeFiles() {}
filet clipFile = {.initSystem = initFiles, .loadFile = loadFile, .loadFileToTemp = loadFileToTemp, .freeSystem = freeFiles};

}  // namespace

void render(const std::vector<std::uint8_t>& file, const std::vector<int>& wanted,
            const std::function<void(int frame, int width, int height, const std::vector<std::uint8_t>& rgba)>& take)
{
    if (file.size() > TEMP_SIZE) throw errort("larger than the 16 MiB the player loads a file into");
    if (const char* problem = dv::checkDV(file)) throw errort(problem);
    const streamt stream = readDV(file);
    if (wanted.empty()) return;
    for (const int n : wanted)
        if (n < 0 || n >= static_cast<int>(stream.frames.size()))
            throw errort("frame " + std::to_string(n) + " is past the clip's " + std::to_string(stream.frames.size()) + " frames");

    // The memory and clip modules as the player starts them; the clip comes from memory instead of an archive.
    sys_setHeadless(true);
    getInterfaces();
    interfaces.file = &clipFile;
    clipBytes = &file;
    interfaces.mem->init(static_cast<std::uint32_t>(std::max<std::size_t>(file.size() * 2, 1 << 20) + (16 << 20)));
    clipt* clip = interfaces.dv->loadDV(clipName);
    if (!clip) {
        interfaces.mem->free();
        throw errort("the player refused the clip");
    }
    interfaces.dv->decBegin(clip, &clip->image);
    const int last = *std::max_element(wanted.begin(), wanted.end());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(clip->width) * clip->height * 4);
    try {
        for (int n = 0; n <= last; ++n) {
            interfaces.dv->decDecode(clip, n, &clip->image);
            if (std::find(wanted.begin(), wanted.end(), n) == wanted.end()) continue;
            const auto* bgr = static_cast<const std::uint8_t*>(clip->image.raw.ptr);
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                rgba[i] = bgr[i + 2];
                rgba[i + 1] = bgr[i + 1];
                rgba[i + 2] = bgr[i];
                rgba[i + 3] = 255;
            }
            take(n, clip->width, clip->height, rgba);
        }
    } catch (...) {
        interfaces.dv->freeSystem();
        interfaces.mem->free();
        throw;
    }
    interfaces.dv->freeSystem();
    interfaces.mem->free();
}

}  // namespace dvtool
