// flick_draw_test.cpp -- the quad a shape layer becomes: corners, texture coordinates, colour, refusals.
#include "movie_fixture.h"

using namespace movietest;

namespace {

// Adds one helper to the Movie fixture, so that a test states only the shape and its layer matrix.
class Draw : public Movie {
protected:
    // Draws frame 0 of a design whose only shape (id 10) is placed with matrix m.
    const std::vector<drawnt>& drawShape(dzn::objectt object, dzn::matrixt m)
    {
        dzn::designt d = basicDesign(1);
        d.objects[0] = std::move(object);
        d.movies[0].frames[0].commands = {placeShape(10, 0, m)};
        flick_showDZN(prepare(d), 0.0f);
        return recording().quads;
    }
};

}  // namespace

TEST_F(Draw, IdentityLayerMapsTheBitmapOntoTheCorners)
{
    const auto& quads = drawShape(rectangle(10, 1, 8, 8), translate(0, 0));
    ASSERT_EQ(quads.size(), 1u);
    // One movie unit is 1.6 pixels, so 8 units end at 12.8. The corners run top left, top right,
    // bottom right, bottom left.
    const float x[] = {0, 12.8f, 12.8f, 0}, y[] = {0, 0, 12.8f, 12.8f}, u[] = {0, 1, 1, 0}, v[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quads[0].x[i], x[i]) << i;
        EXPECT_FLOAT_EQ(quads[0].y[i], y[i]) << i;
        EXPECT_NEAR(quads[0].u[i], u[i], 1e-6) << i;
        EXPECT_NEAR(quads[0].v[i], v[i], 1e-6) << i;
        EXPECT_FLOAT_EQ(quads[0].color[i], 1.0f);
    }
    EXPECT_EQ(quads[0].texture, 100u);
}

TEST_F(Draw, TranslationMovesTheQuadAndTheFillFollows)
{
    const auto& quads = drawShape(rectangle(10, 1, 8, 8), translate(10, 20));
    ASSERT_EQ(quads.size(), 1u);
    const float u[] = {0, 1, 1, 0}, v[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        // Corners 1 and 2 form the right edge; the shift is 10 * 1.6 = 16 across and 20 * 1.6 = 32
        // down.
        EXPECT_FLOAT_EQ(quads[0].x[i], (i == 1 || i == 2 ? 12.8f : 0.0f) + 16.0f);
        EXPECT_FLOAT_EQ(quads[0].y[i], (i >= 2 ? 12.8f : 0.0f) + 32.0f);
        EXPECT_NEAR(quads[0].u[i], u[i], 1e-5);
        EXPECT_NEAR(quads[0].v[i], v[i], 1e-5);
    }
}

TEST_F(Draw, ScaledFillShowsPartOfTheBitmap)
{
    dzn::objectt o = rectangle(10, 1, 8, 8);
    o.fillMatrix = {64, 0, 0, 64, 0, 0};   // two units of movie space per bitmap pixel
    // At two units per pixel the 8 units cover 4 of the bitmap's 8 pixels, so u and v end at 0.5.
    // The layer matrix stretches shape and fill together: the right edge moves to 25.6 while u
    // stays 0.5.
    const auto& quads = drawShape(o, {2, 0, 0, 1, 0, 0});
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].x[1], 16 * 1.6f);
    EXPECT_NEAR(quads[0].u[1], 0.5f, 1e-6);
    EXPECT_NEAR(quads[0].v[2], 0.5f, 1e-6);
}

TEST_F(Draw, OnlyFivePointShapesWithAnInvertibleFillAreDrawn)
{
    EXPECT_TRUE(drawShape(rectangle(10, 1, 8, 8, 4), translate(0, 0)).empty());
    // Restarting the fixture by hand gives each case in this test the start that a separate test
    // would have.
    TearDown();
    SetUp();
    EXPECT_TRUE(drawShape(rectangle(10, 1, 8, 8, 6), translate(0, 0)).empty());
    TearDown();
    SetUp();
    // All four factors are zero, so the matrix has no inverse to take a corner back to the bitmap.
    EXPECT_TRUE(drawShape(rectangle(10, 1, 8, 8), {0, 0, 0, 0, 5, 5}).empty()) << "a degenerate layer matrix";
    TearDown();
    SetUp();
    dzn::objectt noBitmap = rectangle(10, 42, 8, 8);
    EXPECT_TRUE(drawShape(noBitmap, translate(0, 0)).empty());
}
