// dv_render.cpp -- decoding a clip with the player's own clip module, frame by frame in order, in an off-screen
// session of the engine.
#include <algorithm>
#include <cstring>

#include "clip/dv.h"
#include "clip/dv_format.h"
#include "core/interfaces.h"
#include "player/session.h"
#include "dv/dv_tool.h"
#include "memory/memsys.h"
#include "video/video.h"

namespace dvtool {

// Checks the clip and the wanted frame numbers, then starts an engine session that sees the clip
// as its one file, decodes from frame 0 to the highest wanted frame and passes the wanted ones on.
// Once the session has started, every way out, including an exception from take, goes through
// session_stop.
void render(const std::vector<std::uint8_t>& file, const std::vector<int>& wanted,
            const std::function<void(int frame, int width, int height, const std::vector<std::uint8_t>& rgba)>& take)
{
    if (const char* problem = dv::checkDV(file)) throw errort(problem);
    const streamt stream = readDV(file);
    // With nothing wanted there is no highest frame, and max_element below would return an end
    // iterator that must not be read.
    if (wanted.empty()) return;
    for (const int n : wanted)
        if (n < 0 || n >= static_cast<int>(stream.frames.size()))
            throw errort("frame " + std::to_string(n) + " is past the clip's " + std::to_string(stream.frames.size()) + " frames");

    // Nothing is drawn: the session's surface only has to open.
    constexpr const char* clipName = "clip.dv";
    const sessionFilet files[] = {{clipName, file.data(), file.size()}};
    const sessionSettingst settings = {.width = 64, .height = 64, .rendererKind = rendererOpenGL, .files = files,
                                       .folder = nullptr};
    char why[200];
    if (!session_start(&settings, why, sizeof why)) throw errort(why);
    clipt* clip = interfaces.dv->loadDV(clipName);
    if (!clip) {
        session_stop();
        throw errort("the player refused the clip");
    }
    interfaces.dv->decBegin(clip, &clip->image);
    const int last = *std::max_element(wanted.begin(), wanted.end());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(clip->width) * static_cast<std::size_t>(clip->height) * 4);
    try {
        // Unwanted frames are decoded too, since a predicted frame builds on the one before it.
        // Output follows clip order and ignores repeats: wanted 5, 2, 5 gives 2, then 5.
        for (int n = 0; n <= last; ++n) {
            interfaces.dv->decDecode(clip, n, &clip->image);
            if (std::find(wanted.begin(), wanted.end(), n) == wanted.end()) continue;
            const auto* bgr = static_cast<const std::uint8_t*>(clip->image.raw.ptr);
            // The decoder's pixels are blue, green, red; red and blue swap places and alpha
            // becomes opaque. The buffer is reused, so take must copy what it wants to keep.
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                rgba[i] = bgr[i + 2];
                rgba[i + 1] = bgr[i + 1];
                rgba[i + 2] = bgr[i];
                rgba[i + 3] = 255;
            }
            take(n, clip->width, clip->height, rgba);
        }
    } catch (...) {
        session_stop();
        throw;
    }
    session_stop();
}

}  // namespace dvtool
