// frame_digest_test.cpp -- the show's frames, bit for bit: work on the renderers that is meant to leave every pixel
// as it was is held to the digests of frames made before it. After a change that is meant to alter the picture,
// QUAVER_UPDATE_REFERENCES=1 writes the digests again (tests/player/reference/frame_digests.txt); review the
// pictures first.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/png_read.h"

namespace {

// Moments of every scene: the titles, the crystal, the hall's flight, the radar clip and the crystal placed again.
constexpr const char* moments = "1,2,8,12,20,30,36,45,52,60,66,70,80,88";

// FNV-1a over the frame's bytes, with its size: equal digests mean equal pictures for any practical purpose.
std::string digest(const std::vector<std::uint8_t>& bytes, int width, int height)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d:%016" PRIx64, width, height, h);
    return text;
}

TEST(PlayerFrames, FramesStayBitForBitWhatTheyWere)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "quaver_frame_digests";
    std::filesystem::remove_all(base);
    std::map<std::string, std::string> made;   // "renderer moment" -> digest
    for (const char* renderer : {"gl", "d3d8"}) {
        const std::filesystem::path out = base / renderer;
        const auto r = testing_support::run(std::string(QUAVER_SHOW) + " --renderer " + renderer + " --frames " + moments +
                                            " --out " + out.string() + " 2>&1");
        ASSERT_EQ(r.status, 0) << renderer << ": " << r.output;
        std::stringstream list(moments);
        for (std::string m; std::getline(list, m, ',');) {
            int w = 0, h = 0;
            const auto pixels = testing_support::readPng(out / (m + ".png"), &w, &h);
            ASSERT_FALSE(pixels.empty()) << renderer << " " << m;
            made[std::string(renderer) + " " + m] = digest(pixels, w, h);
        }
    }

    const std::filesystem::path references = std::filesystem::path(QUAVER_SOURCE_DIR) / "tests/player/reference/frame_digests.txt";
    if (std::getenv("QUAVER_UPDATE_REFERENCES")) {
        std::ofstream file(references);
        for (const auto& [frame, d] : made) file << frame << " " << d << "\n";
        return;
    }
    std::ifstream file(references);
    ASSERT_TRUE(file) << references;
    std::map<std::string, std::string> expected;
    for (std::string renderer, moment, d; file >> renderer >> moment >> d;) expected[renderer + " " + moment] = d;
    ASSERT_EQ(expected.size(), made.size()) << references;
    for (const auto& [frame, d] : made)
        EXPECT_EQ(d, expected[frame]) << "frame " << frame << " s differs from its reference; the pictures are in " << base;
}

}  // namespace
