// file_folder_test.cpp -- the file table over a folder: names fold as the archive's, nothing outside is served.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/file.h"

namespace {

namespace fs = std::filesystem;

TEST(FileFolder, NamesFoldAndNothingOutsideTheFolderIsRead)
{
    const fs::path base = fs::temp_directory_path() / "quaver_file_folder", data = base / "data";
    fs::remove_all(base);
    fs::create_directories(data / "Menu");
    std::ofstream(data / "Scene1.DZN") << "movie";
    std::ofstream(data / "Menu" / "nav_1.tga") << "picture";
    std::ofstream(base / "secret.txt") << "outside";
    fs::create_symlink(base / "secret.txt", data / "link.txt");
    filet* files = file_useFolder(data.c_str());
    ASSERT_NE(files, nullptr);
    const struct {
        const char* name;
        const char* content;   // nullptr: refused
    } cases[] = {
        {"scene1.dzn", "movie"},
        {"SCENE1.dzn", "movie"},
        {"menu\\NAV_1.TGA", "picture"},
        {"menu/nav_1.tga", "picture"},
        {"..\\secret.txt", nullptr},
        {"../secret.txt", nullptr},
        {"menu\\..\\..\\secret.txt", nullptr},
        {"link.txt", nullptr},      // a link to a file outside the folder
        {"missing.dzn", nullptr},
        {"menu", nullptr},          // a folder is no file
    };
    for (const auto& c : cases) {
        char buffer[64] = {};
        const std::int32_t size = files->loadFile(c.name, buffer);
        if (c.content) EXPECT_EQ(std::string(buffer, size > 0 ? size : 0), c.content) << c.name;
        else EXPECT_EQ(size, 0) << c.name;
    }
    std::ofstream(data / "later.dzn") << "added while playing";
    char buffer[64] = {};
    EXPECT_EQ(files->loadFile("LATER.DZN", buffer), 19);
    EXPECT_EQ(file_useFolder((base / "nothing-here").c_str()), nullptr);
}

// A file that is missing or empty is named on standard error before the caller reports
// the failed load in its own words. Of names that differ only in case, the one spelt as asked plays, else the first
// in name order, and the choice is said.
TEST(FileFolder, MissingEmptyAndDoubledFilesAreNamed)
{
    const fs::path data = fs::temp_directory_path() / "quaver_file_folder_named";
    fs::remove_all(data);
    fs::create_directories(data);
    const std::string root = fs::canonical(data).string();
    std::ofstream(data / "crystal.k3d") << "lower";
    std::ofstream(data / "CRYSTAL.K3D") << "upper";
    std::ofstream(data / "Scene1.dzn") << "movie";
    std::ofstream(data / "empty.ogg");
    filet* files = file_useFolder(data.c_str());
    ASSERT_NE(files, nullptr);
    const std::string doubled = "folder: %s names 2 files in " + root + " (CRYSTAL.K3D, crystal.k3d); playing ";
    const auto with = [](std::string text, const char* name) { return text.replace(text.find("%s"), 2, name); };
    const struct {
        const char* name;
        const char* content;   // nullptr: refused
        std::string said;      // on standard error
    } cases[] = {
        {"scene1.dzn", "movie", ""},
        {"crystal.k3d", "lower", with(doubled, "crystal.k3d") + "crystal.k3d\n"},
        {"CRYSTAL.K3D", "upper", with(doubled, "CRYSTAL.K3D") + "CRYSTAL.K3D\n"},
        {"Crystal.k3d", "upper", with(doubled, "Crystal.k3d") + "CRYSTAL.K3D\n"},
        {"hall.k3d", nullptr, "folder: no file hall.k3d in " + root + "\n"},
        {"empty.ogg", nullptr, "folder: empty.ogg in " + root + " is empty\n"},
    };
    for (const auto& c : cases) {
        char buffer[64] = {};
        ::testing::internal::CaptureStderr();
        const std::int32_t size = files->loadFile(c.name, buffer);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.name;
        if (c.content) EXPECT_EQ(std::string(buffer, size > 0 ? size : 0), c.content) << c.name;
        else EXPECT_EQ(size, 0) << c.name;
    }
}

}  // namespace
