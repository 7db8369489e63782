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
#include "video/video.h"

namespace {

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
    const sessionFilet files[] = {{"menu\\Nav_1.tga", movie.data(), movie.size()}};
    const sessionSettingst settings = {.width = 64, .height = 32, .rendererKind = rendererOpenGL, .files = files,
                                       .folder = nullptr};
    char problem[200] = "";
    ASSERT_TRUE(session_start(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(loaded("MENU/nav_1.TGA"), movie) << "letters and slashes fold as in the archive";
    EXPECT_TRUE(loaded("menu\\nav_2.tga").empty());
    ASSERT_NE(interfaces.renderer, nullptr);
    EXPECT_EQ(interfaces.ssab, nullptr) << "no sound";

    std::vector<std::uint8_t> rgba(64 * 32 * 4, 7);
    session_beginFrame();
    session_endFrame(rgba.data());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i + 3], 255) << "every pixel read back, opaque";
        ASSERT_EQ(rgba[i], 0) << "cleared to black";
    }
    session_stop();
    session_stop();
}

TEST(Session, ServesFilesFromAFolderAndRefusesWhatTheEngineCannotLoad)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quaver_session_test";
    std::filesystem::create_directories(folder / "scenes");
    std::ofstream(folder / "scenes" / "one.k3d", std::ios::binary) << "K3D!";
    const sessionSettingst fromFolder = {.width = 32, .height = 32, .rendererKind = rendererOpenGL, .files = {},
                                         .folder = folder.c_str()};
    char problem[200] = "";
    ASSERT_TRUE(session_start(&fromFolder, problem, sizeof problem)) << problem;
    EXPECT_EQ(loaded("scenes\\one.k3d"), (std::vector<std::uint8_t>{'K', '3', 'D', '!'}));
    EXPECT_TRUE(loaded("scenes\\two.k3d").empty());
    session_stop();

    const std::vector<std::uint8_t> huge(TEMP_SIZE + 1);
    const sessionFilet files[] = {{"huge.dzn", huge.data(), huge.size()}};
    const sessionSettingst tooLarge = {.width = 32, .height = 32, .rendererKind = rendererOpenGL, .files = files,
                                       .folder = nullptr};
    EXPECT_FALSE(session_start(&tooLarge, problem, sizeof problem));
    EXPECT_STREQ(problem, "huge.dzn: larger than the 16 MiB the player loads a file into");
    std::filesystem::remove_all(folder);
}

}  // namespace
