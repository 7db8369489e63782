// session_test.cpp -- the off-screen session: its file tables, its refusals and its frames.
#include "player/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "archive/file.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "scene/k3d.h"
#include "video/video.h"

namespace {

// Copies the file out of the shared temparea, so the result no longer depends on what is loaded
// there next. A file that is not found has to report size 0, which makes the range, and so the
// vector, empty.
std::vector<std::uint8_t> loaded(const char* name)
{
    const std::int32_t size = interfaces.file->loadFileToTemp(name);
    const auto* bytes = static_cast<const std::uint8_t*>(static_cast<void*>(interfaces.mem->temparea));
    return {bytes, bytes + size};
}

TEST(Session, ServesFilesFromMemoryByTheArchivesNamesAndDrawsOffScreen)
{
    session_stop();   // safe before any start
    const std::vector<std::uint8_t> movie = {1, 2, 3, 4, 5};
    // The entry points into movie rather than holding its bytes, so movie has to outlive the
    // session. The name's case and backslash differ on purpose from the lookup below.
    const sessionFilet files[] = {{"menu\\Nav_1.tga", movie.data(), movie.size()}};
    const sessionSettingst settings = {.width = 64, .height = 32, .rendererKind = rendererOpenGL, .files = files,
                                       .folder = nullptr};
    char problem[200] = "";
    ASSERT_TRUE(session_start(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(loaded("MENU/nav_1.TGA"), movie) << "letters and slashes fold as in the archive";
    EXPECT_TRUE(loaded("menu\\nav_2.tga").empty());
    ASSERT_NE(interfaces.renderer, nullptr);
    EXPECT_EQ(interfaces.ssab, nullptr) << "no sound";

    // Filled with 7, which is neither 0 nor 255, so a pixel that the read-back leaves untouched
    // fails the checks below.
    std::vector<std::uint8_t> rgba(64 * 32 * 4, 7);
    // Nothing is drawn between the two calls, so the pixels read back show only the clear.
    session_beginFrame();
    session_endFrame(rgba.data());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i + 3], 255) << "every pixel read back, opaque";
        ASSERT_EQ(rgba[i], 0) << "cleared to black";
    }
    session_stop();
    // Stopping a session that has already been stopped must do no harm.
    session_stop();
}

TEST(Session, ServesFilesFromAFolderAndRefusesWhatTheEngineCannotLoad)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quaver_session_test";
    std::filesystem::create_directories(folder / "scenes");
    // The temporary stream closes at the end of this statement, so all four bytes are written
    // before the session looks for them.
    std::ofstream(folder / "scenes" / "one.k3d", std::ios::binary) << "K3D!";
    const sessionSettingst fromFolder = {.width = 32, .height = 32, .rendererKind = rendererOpenGL, .files = {},
                                         .folder = folder.c_str()};
    char problem[200] = "";
    ASSERT_TRUE(session_start(&fromFolder, problem, sizeof problem)) << problem;
    EXPECT_EQ(loaded("scenes\\one.k3d"), (std::vector<std::uint8_t>{'K', '3', 'D', '!'}));
    EXPECT_TRUE(loaded("scenes\\two.k3d").empty());
    session_stop();

    // One byte more than TEMP_SIZE, the limit the refusal below reports as 16 MiB.
    const std::vector<std::uint8_t> huge(TEMP_SIZE + 1);
    const sessionFilet files[] = {{"huge.dzn", huge.data(), huge.size()}};
    const sessionSettingst tooLarge = {.width = 32, .height = 32, .rendererKind = rendererOpenGL, .files = files,
                                       .folder = nullptr};
    EXPECT_FALSE(session_start(&tooLarge, problem, sizeof problem));
    EXPECT_STREQ(problem, "huge.dzn: larger than the 16 MiB the player loads a file into");
    std::filesystem::remove_all(folder);
}

// A device closed with its session takes the meshes' stream buffers with it: the next session's device streams
// them again and draws the scene.
TEST(Session, EverySessionDrawsAScenesMeshesUnderDirect3D)
{
    // The second round is the one that matters: it starts after a Direct3D device has already
    // drawn this scene and been closed.
    for (int run = 0; run < 2; ++run) {
        const sessionSettingst settings = {.width = 64, .height = 48, .rendererKind = rendererDirect3D, .files = {},
                                           .folder = QUAVER_SHOW_DATA};
        char problem[200] = "";
        ASSERT_TRUE(session_start(&settings, problem, sizeof problem)) << problem;
        scenet* scene = k3d_loadK3d("crystal.k3d");
        k3d_initScene(scene);
        // The scene keeps a pointer to this array, which lives until the end of the round, past
        // the drawing.
        char camera[] = "orbit";
        scene->camera = camera;
        scene->speed = 1.0f;
        scene->startTime = -1.0f;
        std::vector<std::uint8_t> rgba(64 * 48 * 4);
        session_beginFrame();
        interfaces.renderer->ClearZBuffer();
        k3d_showScene(scene);
        session_endFrame(rgba.data());
        // Counts pixels with any colour; alpha is left out, since an opaque black pixel has it set
        // too. Of 64 x 48 = 3072 pixels, more than 3072 / 20 = 153 must be lit, about one in
        // twenty.
        std::size_t lit = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) lit += rgba[i] || rgba[i + 1] || rgba[i + 2];
        EXPECT_GT(lit, rgba.size() / 4 / 20) << "session " << run + 1;
        session_stop();
    }
}

}  // namespace
