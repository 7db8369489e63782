// gl_texture_test.cpp -- texture upload: power-of-two sizes, point-sampled levels, source byte order, the loading step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_fixture.h"
#include "movie/flick.h"
#include "player/main_local.h"
#include "render/quad.h"

namespace {

using namespace gl_test;

using Textures = Drawing;

// Asks about the texture bound at the moment. A level that was not uploaded reports size 0, which
// the tests use to show where the chain ends.
GLint levelSize(int level, GLenum which)
{
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &v);
    return v;
}

// Reads a whole level of the bound texture, one red-green-blue-alpha pixel per element. AddTexture
// leaves its texture bound, so the tests call this straight after an upload.
std::vector<std::uint32_t> readLevel(int level)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(levelSize(level, GL_TEXTURE_WIDTH) * levelSize(level, GL_TEXTURE_HEIGHT)));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<std::uint32_t> distinctPixels(int count)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
    // Unsigned arithmetic wraps modulo 2^32 and scatters neighbouring indexes over the whole
    // range, so a pixel taken from the wrong place shows up. The OR keeps every channel above
    // zero; index 0 gives 0x01010101.
    for (int i = 0; i < count; ++i) pixels[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i) * 2654435761u | 0x01010101u;
    return pixels;
}

TEST_F(Textures, MipmappedUploadHasPowerOfTwoLevelsPointSampledDownTo1x1)
{
    // Sizes round up to a power of two, 200 x 100 to 256 x 128. Each level halves both sides but
    // stops at 1, so the 256 x 1 picture shrinks in width only.
    const struct {
        int width, height;
        std::vector<std::array<int, 2>> levels;   // level 0 first
    } cases[] = {
        {200, 100, {{256, 128}, {128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {256, 1, {{256, 1}, {128, 1}, {64, 1}, {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
        {1, 1, {{1, 1}}},
    };
    for (const auto& c : cases) {
        imaget* image = picture(c.width, c.height, distinctPixels(c.width * c.height));
        r->AddTexture(image, 1);
        EXPECT_EQ(image->width, c.width) << "the record keeps its natural size";
        EXPECT_EQ(image->height, c.height);
        ASSERT_NE(image->texture, 0u);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        ASSERT_EQ(static_cast<GLuint>(bound), image->texture);

        const std::vector<std::uint32_t> base = readLevel(0);
        const int baseWidth = c.levels[0][0];
        // Compares as many pixels as level 0 has, so raw must hold the enlarged picture although
        // width and height still give the original size.
        EXPECT_TRUE(std::equal(base.begin(), base.end(), static_cast<std::uint32_t*>(image->raw.ptr)))
            << "level 0 is the resampled picture left in raw";
        for (std::size_t k = 0; k < c.levels.size(); ++k) {
            EXPECT_EQ(levelSize(static_cast<int>(k), GL_TEXTURE_WIDTH), c.levels[k][0]) << c.width << "x" << c.height << " level " << k;
            EXPECT_EQ(levelSize(static_cast<int>(k), GL_TEXTURE_HEIGHT), c.levels[k][1]) << " level " << k;
            const std::vector<std::uint32_t> level = readLevel(static_cast<int>(k));
            // Point sampling means that pixel (x, y) of level k is exactly pixel (x x 2^k, y x
            // 2^k) of level 0, with no averaging. Level 3 of the 200 x 100 picture is 32 x 16; its
            // pixel (5, 2) must equal base pixel (40, 16), at index 16 x 256 + 40 = 4136.
            for (int y = 0; y < c.levels[k][1]; ++y)
                for (int x = 0; x < c.levels[k][0]; ++x)
                    ASSERT_EQ(level[static_cast<std::size_t>(y * c.levels[k][0] + x)],
                              base[static_cast<std::size_t>((y << k) * baseWidth + (x << k))])
                        << "level " << k << " pixel " << x << "," << y;
        }
        EXPECT_EQ(levelSize(static_cast<int>(c.levels.size()), GL_TEXTURE_WIDTH), 0) << "no level below 1 x 1";
        GLint wrap = 0, minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(wrap, GL_REPEAT);
        EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    }
}

TEST_F(Textures, PlainUploadIsClampedLinearWithoutLevels)
{
    imaget* image = picture(3, 2, distinctPixels(6));
    // With 0 as the second argument there is a single level: the width 3 grows to 4, and the
    // height 2 is already a power of two.
    r->AddTexture(image, 0);
    EXPECT_EQ(levelSize(0, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(levelSize(0, GL_TEXTURE_HEIGHT), 2);
    EXPECT_EQ(levelSize(1, GL_TEXTURE_WIDTH), 0);
    GLint wrapS = 0, wrapT = 0, minFilter = 0, magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
}

// A bitmap stretched over the whole frame keeps its colour out to the frame's edges: no dark border fringe.
TEST_F(Textures, StretchedBitmapKeepsItsEdgeColour)
{
    imaget* image = picture(2, 2, std::vector<std::uint32_t>(4, rgba(255, 255, 255, 255)));
    r->AddTexture(image, 0);
    quadt quad{.points = {{0, 0, 0}, {640, 0, 0}, {640, 480, 0}, {0, 480, 0}},
               .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
               .texture = image->texture,
               .color = {1, 1, 1, -1.0f}};
    r->renderQuad(&quad);
    // The outermost pixels are where linear filtering reaches past the first and last texel.
    // Clamping to the edge repeats those texels there instead of mixing in a border colour.
    for (const auto& corner : {std::array<int, 2>{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 0}, {0, 240}})
        EXPECT_TRUE(near(pixelAt(corner[0], corner[1]), {255, 255, 255})) << corner[0] << "," << corner[1];
}

TEST_F(Textures, FormatBit13PicksBlueGreenRedSourceOrder)
{
    // The same bytes are uploaded twice. In the second case the first and third channel change
    // places, 10 with 30, while 20 and the alpha 40 stay.
    const struct {
        std::uint32_t format;
        std::uint32_t stored;   // as read back in red, green, blue, alpha order
    } cases[] = {{0, rgba(10, 20, 30, 40)}, {imageBGRA, rgba(30, 20, 10, 40)}};
    for (const auto& c : cases) {
        imaget* image = picture(1, 1, {rgba(10, 20, 30, 40)}, c.format);
        r->AddTexture(image, 0);
        EXPECT_EQ(readLevel(0), std::vector<std::uint32_t>{c.stored}) << std::hex << c.format;
    }
}

// A name that loads nothing leaves a record without pixels; a picture wider than 1024 is reported and sent as its first
// pixel. Neither is resampled, and both records keep their size.
TEST_F(Textures, RecordsWithoutAPowerOfTwoSizeStillUploadSafely)
{
    // Nothing is filled in here: the test counts on the engine's allocator returning a zeroed
    // record, and the width is checked to be 0 below.
    auto* empty = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget)));
    r->AddTexture(empty, 1);
    EXPECT_NE(empty->texture, 0u);
    EXPECT_EQ(levelSize(0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(empty->width, 0);

    imaget* wide = picture(2000, 2, std::vector<std::uint32_t>(4000, rgba(1, 2, 3, 4)));
    ::testing::internal::CaptureStderr();
    r->AddTexture(wide, 1);
    // The text searched for is part of the failed check that the renderer prints on the error
    // stream, so rewording that check breaks this test.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("check2n(image->width))!=-1"), std::string::npos);
    EXPECT_EQ(levelSize(0, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelSize(0, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(readLevel(0), std::vector<std::uint32_t>{rgba(1, 2, 3, 4)});
    EXPECT_EQ(wide->width, 2000);
    EXPECT_EQ(wide->height, 2);
}

TEST_F(Textures, DeleteReleasesTheTextureAndKeepsTheHandle)
{
    imaget* image = picture(2, 2, distinctPixels(4));
    r->AddTexture(image, 0);
    const std::uint32_t handle = image->texture;
    ASSERT_TRUE(glIsTexture(handle));
    r->DeleteTexture(image);
    EXPECT_FALSE(glIsTexture(handle));
    // The record still holds the old number, so a non-zero handle does not show that the texture
    // exists.
    EXPECT_EQ(image->texture, handle);
}

// The loading step runs once per upload, after the picture is resampled and before the texture exists.
std::vector<int> widthsSeen;
// The callback is not told which picture is being sent, so the test leaves the record here before
// each upload.
imaget* uploading;
std::int32_t showLoadingFrame(designt*, float)
{
    widthsSeen.push_back(uploading->width);
    return 0;
}

TEST_F(Textures, EveryUploadDrawsOneLoadingFrame)
{
    flickt flick{.showDZN = showLoadingFrame, .prepareDZN = nullptr, .loadDZN = nullptr};
    // The table is a local variable, so the pointer to it is cleared before the test ends; a later
    // upload would otherwise reach a table that no longer exists.
    interfaces.flick = &flick;
    renderer_setLoadingStep(main_loadingStep);
    script::state.registry = &interfaces;
    script::state.loadingLocked = 0;
    for (int width : {200, 64}) {
        uploading = picture(width, 2, distinctPixels(width * 2));
        r->AddTexture(uploading, 0);
    }
    script::state.loadingLocked = 1;
    renderer_setLoadingStep(nullptr);
    interfaces.flick = nullptr;
    // The callback sees 256 for the picture of width 200: during the step the record carries the
    // resampled size, and it gets its own size back afterwards. 64 needs no change.
    EXPECT_EQ(widthsSeen, (std::vector<int>{256, 64}));
}

}  // namespace
