// dzn_render.cpp -- playing a movie file off-screen with the real player and renderer, frame numbers to PNG files.
#include "core/interfaces.h"
#include "core/showclock.h"
#include "player/session.h"
#include "dzn/dzn.h"
#include "image/image_png.h"
#include "movie/flick.h"
#include "video/video.h"

namespace dzn {

void render(std::vector<std::uint8_t> movie, const std::vector<std::pair<std::string, float>>& frames, int width,
            int height, std::int32_t rendererKind, const std::function<void(const std::string& text, const std::vector<std::uint8_t>& png)>& write,
            const std::filesystem::path& members)
{
    char why[200];
    if (!flick::checkDZN(movie, why, sizeof why)) throw errort(why);
    constexpr const char* movieName = "movie.dzn";   // the movie; the files it names come from members
    const sessionFilet files[] = {{movieName, movie.data(), movie.size()}};
    const std::string folder = members.string();
    const sessionSettingst settings = {.width = width, .height = height, .rendererKind = rendererKind, .files = files,
                                       .folder = folder.empty() ? nullptr : folder.c_str()};
    if (!session_start(&settings, why, sizeof why)) throw errort(why);

    ::designt* design = interfaces.flick->loadDZN(movieName);
    interfaces.flick->prepareDZN(design);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (const auto& [text, frame] : frames) {
        session_beginFrame();
        showclock::set(showclock::movieSeconds(frame));   // the show clock the script would read, for clips
        interfaces.flick->showDZN(design, frame);
        session_endFrame(rgba.data());
        try {
            write(text, image::encodePng(width, height, rgba, image::pngChannelst::rgba));
        } catch (...) {
            session_stop();
            throw;
        }
    }
    session_stop();
}

}  // namespace dzn
