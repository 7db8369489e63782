// k3d_render.cpp -- drawing a scene file off-screen with the real engine, the way a movie's scene object places it.
#include <cstring>
#include <fstream>

#include "core/interfaces.h"
#include "core/showclock.h"
#include "player/session.h"
#include "image/image_png.h"
#include "k3d/k3d_tool.h"
#include "render/renderer.h"
#include "scene/k3d.h"
#include "video/video.h"

namespace k3dtool {

void render(const std::filesystem::path& file, const rendert& how,
            const std::function<void(const std::string& text, const std::vector<std::uint8_t>& png)>& write)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw errort("cannot be read");
    const scenet scene = read({std::istreambuf_iterator<char>(in), {}});
    bool found = false;
    std::string names;
    for (std::int32_t c : scene.cameras) {
        const auto& name = scene.nodes[static_cast<std::size_t>(c)].name;
        if (!name) continue;
        found = found || *name == how.camera;
        names += (names.empty() ? "" : ", ") + *name;
    }
    if (!found) throw errort("no camera is named \"" + how.camera + "\" (" + (names.empty() ? "the scene has none" : "cameras: " + names) + ")");

    // The engine reads the scene and its textures from the scene's folder by name, as it would from the archive.
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    const std::string name = file.filename().string();
    const sessionSettingst settings = {.width = how.width, .height = how.height, .rendererKind = how.rendererKind,
                                       .files = {}, .folder = folder.c_str()};
    char problem[200];
    if (!session_start(&settings, problem, sizeof problem)) throw errort(problem);
    ::scenet* placed = k3d_loadK3d(name.c_str());
    k3d_initScene(placed);
    std::string camera = how.camera;
    placed->camera = camera.data();
    placed->speed = how.speed;
    placed->frameOffset = how.offset;
    placed->startTime = -1.0f;   // the first time drawn starts the scene's clock

    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(how.width) * how.height * 4);
    for (const auto& [text, seconds] : how.times) {
        showclock::set(seconds);
        session_beginFrame();
        interfaces.renderer->ClearZBuffer();
        interfaces.renderer->resetViewport();
        k3d_showScene(placed);
        session_endFrame(rgba.data());
        try {
            write(text, image::encodePng(how.width, how.height, rgba, image::pngChannelst::rgba));
        } catch (...) {
            session_stop();
            throw;
        }
    }
    session_stop();
}

}  // namespace k3dtool
