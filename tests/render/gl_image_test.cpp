// gl_image_test.cpp -- 2D drawing: screen rectangles and movie quads, their blending and the state they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "gl_fixture.h"
#include "render/quad.h"

namespace {

using namespace gl_test;

// Draws a two-texel picture through the renderer's 2D calls and compares single pixels read back
// from the frame with colours worked out by hand. The fixture's set-up paints this background and
// uploads the picture, so each expected value is a blend of a known texel with a known
// destination. A shared helper wraps a draw call and checks the OpenGL state left behind. The
// three channels must agree with the clear colour given in the set-up, since the blending sums use
// both.
constexpr std::array<double, 3> background = {40, 80, 120};

class Flat : public Drawing {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it fetches r and clears the frame, which would
        // otherwise wipe the background painted below.
        Drawing::SetUp();
        glClearColor(40 / 255.0f, 80 / 255.0f, 120 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // 1 x 2: the first row of data (red, half transparent) above the second (opaque blue).
        picture2 = picture(1, 2, {rgba(200, 100, 50, 128), rgba(0, 0, 255, 255)});
        // The quad cases copy picture2->texture, which picture() leaves at 0, so the upload has to
        // happen before they are built.
        r->AddTexture(picture2, 0);
    }

    // Every piece of state both functions leave behind, and the matrices they restore.
    void expectFlatStateAfter(const std::function<void()>& draw)
    {
        // Both matrices are made different from the identity, so a draw that reset them instead of
        // restoring them would fail the comparison below.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        // Lighting and culling are switched on so that finding them off afterwards shows the draw
        // itself did it.
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        std::array<float, 16> modelview{}, projection{}, after{};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
        glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
        draw();
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        GLint depthWrites = 0, mode = 0;
        glGetIntegerv(GL_DEPTH_WRITEMASK, &depthWrites);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(depthWrites, GL_TRUE);
        EXPECT_EQ(mode, GL_MODELVIEW);
        glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
        EXPECT_EQ(after, modelview);
        glGetFloatv(GL_PROJECTION_MATRIX, after.data());
        EXPECT_EQ(after, projection);
    }

    imaget* picture2 = nullptr;
};

// The texture's top texel centre sits a quarter of the way down the drawn rectangle, the bottom one three quarters.
TEST_F(Flat, QuadAlphaPicksOpaquePremultipliedOrAdditiveBlending)
{
    const double a = 128 / 255.0;   // the texel's alpha
    const struct {
        float alpha;
        std::array<double, 3> top;      // source (200, 100, 50) over the background
    } cases[] = {
        {-1.0f, {200, 100, 50}},                                                          // opaque
        {1.0f, {200 + 40 * (1 - a), 100 + 80 * (1 - a), 50 + 120 * (1 - a)}},             // one, one - source alpha
        {0.5f, {40 + 200 * a * 0.5, 80 + 100 * a * 0.5, 120 + 50 * a * 0.5}},             // source alpha, one
        {0.0f, background},                                                               // adds nothing
    };
    for (const auto& c : cases) {
        // Blending reads the destination, so each case needs a fresh background rather than the
        // previous case's result.
        glClear(GL_COLOR_BUFFER_BIT);
        quadt quad{.points = {{100, 100, 0}, {300, 100, 0}, {300, 300, 0}, {100, 300, 0}},
                   .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                   .texture = picture2->texture,
                   .color = {1, 1, 1, c.alpha}};
        expectFlatStateAfter([&] { r->renderQuad(&quad); });
        EXPECT_TRUE(near(pixelAt(200, 150), c.top)) << "alpha " << c.alpha;
        EXPECT_TRUE(near(pixelAt(50, 50), background)) << "outside the quad";
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        // The opaque case, too, expects source alpha and one, although its pixel shows no
        // blending.
        EXPECT_EQ(source, c.alpha == 1.0f ? GL_ONE : GL_SRC_ALPHA) << "the factors stay set";
        EXPECT_EQ(destination, c.alpha == 1.0f ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
    }
}

TEST_F(Flat, QuadColourTintsThePicture)
{
    quadt quad{.points = {{0, 0, 0}, {640, 0, 0}, {640, 480, 0}, {0, 480, 0}},
               .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
               .texture = picture2->texture,
               .color = {0.5f, 1, 0, -1.0f}};
    r->renderQuad(&quad);
    EXPECT_TRUE(near(pixelAt(320, 360), {0, 0, 0}));
    // Tint times texel: 200 x 0.5, 100 x 1 and 50 x 0 give (100, 100, 0).
    EXPECT_TRUE(near(pixelAt(320, 120), {100, 100, 0}));
}

TEST_F(Flat, ImageAlphaBelowZeroIsOpaqueZeroIsInvisible)
{
    const double a = 128 / 255.0;
    const struct {
        float alpha;
        std::array<double, 3> top;
    } cases[] = {
        {-0.5f, {200, 100, 50}},
        {std::numeric_limits<float>::quiet_NaN(), {200, 100, 50}},
        {0.0f, background},
        {1.0f, {200 * a + 40 * (1 - a), 100 * a + 80 * (1 - a), 50 * a + 120 * (1 - a)}},
    };
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        expectFlatStateAfter([&] { r->RenderImage(0, 0, 640, 480, c.alpha, picture2); });
        EXPECT_TRUE(near(pixelAt(320, 120), c.top)) << "alpha " << c.alpha;
    }
}

TEST_F(Flat, ImageOfTheWholeReferenceFrameCoversAnyWindow)
{
    r->Resize(320, 240);   // the frame drawn into is smaller than the reference frame
    r->RenderImage(0, 0, 640, 480, -1.0f, picture2);
    std::uint8_t corners[4][4];
    const int at[4][2] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}};
    for (int i = 0; i < 4; ++i) glReadPixels(at[i][0], at[i][1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corners[i]);
    // Packing the channels into one number makes a corner fail when all three still equal the
    // background.
    for (int i = 0; i < 4; ++i) EXPECT_NE(corners[i][0] + corners[i][1] * 256 + corners[i][2] * 65536, 40 + 80 * 256 + 120 * 65536) << i;
    // pixelAt flips y for a 480-row frame, so 419 reads row 60 from the bottom, a quarter of the
    // way up the 240 rows.
    EXPECT_TRUE(near(pixelAt(160, 480 - 1 - 60), {0, 0, 255})) << "blue, the second row, at the bottom";
}

}  // namespace
