// test_show.h -- small shows made with the toolchain for the player's end-to-end tests: pictures, movies, scenes and
// clips in a folder laid out like the archive's data folder.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_run.h"

namespace testshow {

namespace fs = std::filesystem;

using testing_support::run;
using testing_support::runt;

// An 8 x 8 PNG picture of one colour.
inline void writePicture(const fs::path& path, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), {red, green, blue});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 8;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << path;
}

// Compiles a movie description with the toolchain into target; the description lies in work, beside the pictures,
// clips and scenes it names.
inline void buildMovie(const fs::path& work, const fs::path& target, const std::string& description)
{
    const fs::path json = work / (target.stem().string() + ".json");
    std::ofstream(json) << description;
    const runt r = run(std::string(QUAVER_PROGRAM) + " dzn build " + json.string() + " -o " + target.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
}

// Compiles a scene description into target.
inline void buildScene(const fs::path& work, const fs::path& target, const std::string& description)
{
    const fs::path json = work / (target.stem().string() + ".json");
    std::ofstream(json) << description;
    const runt r = run(std::string(QUAVER_PROGRAM) + " k3d build " + json.string() + " -o " + target.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
}

// A new show folder: base/work for the sources, base/data for the show, the red, green, blue and white pictures
// in work and the sample show's music in data.
inline fs::path newShow(const char* name)
{
    const fs::path base = fs::temp_directory_path() / name;
    fs::remove_all(base);
    fs::create_directories(base / "work");
    fs::create_directories(base / "data");
    writePicture(base / "work" / "red.png", 255, 0, 0);
    writePicture(base / "work" / "green.png", 0, 255, 0);
    writePicture(base / "work" / "blue.png", 0, 0, 255);
    writePicture(base / "work" / "white.png", 255, 255, 255);
    fs::copy_file(QUAVER_MUSIC, base / "data" / "KALINDOR.ogg");
    return base;
}

}  // namespace testshow
