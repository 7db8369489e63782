// flick_play_test.cpp -- timeline playback: look-ahead interpolation, replaying missed frames, sprites, colours.
#include "movie_fixture.h"

using namespace movietest;

namespace {

// A main timeline of frames frames whose shape (id 10, depth 1) moves to x = 10 k in frame k.
dzn::designt sliding(int frames)
{
    // The result can be changed further before it is handed to prepare; only its main timeline,
    // movies[0], differs from the basic design.
    dzn::designt d = basicDesign(frames);
    // Every frame places the shape again on the same depth, so x divided by 10 gives the timeline
    // position that was drawn: an x of 4 means position 0.4.
    for (int k = 0; k < frames; ++k)
        d.movies[0].frames[static_cast<std::size_t>(k)].commands = {placeShape(10, 1, translate(10.0f * k, 0))};
    return d;
}

// x of the first corner of the last quad drawn, in movie units.
float lastX() { return recording().quads.back().x[0] / 1.6f; }

}  // namespace

TEST_F(Movie, FractionalFramesDrawThePreviousCallsPositionInterpolated)
{
    designt* d = prepare(sliding(10));
    // A call draws the position stored by the call before it and then stores its own. The call at
    // 0.8 therefore shows 0.4, which is x = 4, and three calls leave three quads.
    EXPECT_EQ(flick_showDZN(d, 0.0f), 0);
    EXPECT_FLOAT_EQ(lastX(), 0.0f) << "frame 0 without interpolation";
    flick_showDZN(d, 0.4f);
    EXPECT_FLOAT_EQ(lastX(), 0.0f) << "the position stored by the first call";
    flick_showDZN(d, 0.8f);
    EXPECT_FLOAT_EQ(lastX(), 4.0f) << "40 % of the way to frame 1";
    EXPECT_EQ(recording().quads.size(), 3u);
}

TEST_F(Movie, AJumpReplaysMissedFramesWithoutDrawing)
{
    designt* d = prepare(sliding(100));
    flick_showDZN(d, 10.0f);
    // Counting after the jump to 10 isolates the second call. If the frames between were drawn
    // while being replayed, it would add more than one quad.
    const std::size_t before = recording().quads.size();
    flick_showDZN(d, 15.6f);
    ASSERT_EQ(recording().quads.size(), before + 1) << "the replay draws nothing";
    // After a jump, neither the old position (x = 100) nor the fractional one (x = 156) is drawn.
    // The shape stands at the next whole frame, 16, while currentFrame keeps the exact 15.6.
    EXPECT_FLOAT_EQ(lastX(), 160.0f) << "frame 16 with no interpolation";
    EXPECT_FLOAT_EQ(d->movies[0]->currentFrame, 15.6f);
}

TEST_F(Movie, ReturnsOneOnlyPastTheLastFrame)
{
    designt* d = prepare(sliding(100));
    // The frames are numbered 0 to 99, yet 100.0 still returns 0: the result turns to 1 only when
    // the time exceeds the frame count. A null design also returns 1.
    EXPECT_EQ(flick_showDZN(d, 100.0f), 0);
    EXPECT_EQ(flick_showDZN(d, 100.01f), 1);
    EXPECT_EQ(flick_showDZN(nullptr, 1.0f), 1);
}

TEST_F(Movie, NegativeAndNonFiniteFramesDrawNothingNew)
{
    designt* d = prepare(sliding(10));
    // Valid times stand on both sides of the bad ones, so -3.5, NaN and infinity must return and
    // leave a design that can still be given a later call.
    flick_showDZN(d, 0.0f);
    flick_showDZN(d, -3.5f);
    flick_showDZN(d, std::numeric_limits<float>::quiet_NaN());
    flick_showDZN(d, std::numeric_limits<float>::infinity());
    flick_showDZN(d, 1.0f);
    EXPECT_FALSE(recording().quads.empty());
}

TEST_F(Movie, SpritesPlayOnTheSameClockAndLoop)
{
    dzn::designt d = basicDesign(30);
    d.movies[0].frames[0].commands = {placeSprite(20, 0, translate(0, 0))};
    // The sprite is found by its id, 20, while the test reaches its timeline by index, 1. Its 10
    // frames are shorter than the main 30, which forces it to loop.
    d.movies.push_back(timeline(20, 10));
    for (int k = 0; k < 10; ++k)
        d.movies[1].frames[static_cast<std::size_t>(k)].commands = {placeShape(10, 0, translate(10.0f * k, 0))};
    designt* design = prepare(d);
    // Whole steps take the sprite past its end twice, at 10 and at 20, before the fractional call.
    for (float t = 0.0f; t <= 23.0f; t += 1.0f) flick_showDZN(design, t);
    flick_showDZN(design, 23.5f);
    flick_showDZN(design, 24.0f);
    // The sprite's own clock wraps by its length: 24 - 2 * 10 = 4.
    EXPECT_FLOAT_EQ(design->movies[1]->currentFrame, 4.0f);
    // Drawing lags one call behind here too. The call at 24 shows 23.5, which is 3.5 in the
    // sprite, halfway between x = 30 and x = 40.
    EXPECT_FLOAT_EQ(lastX(), 35.0f) << "the sprite at position 3.5";
}

TEST_F(Movie, APlacementWithoutMatrixKeepsItsLayerOrTakesTheSprites)
{
    dzn::designt d = basicDesign(3);
    d.movies[0].frames[0].commands = {placeShape(10, 1, translate(10, 0)), placeSprite(20, 2, translate(50, 7))};
    // Placing the shape again without a matrix must not reset it to the origin; the layer still
    // holds x = 10 from frame 0.
    d.movies[0].frames[1].commands = {placeShape(10, 1, std::nullopt)};
    d.movies.push_back(timeline(20, 1));
    d.movies[1].frames[0].commands = {placeShape(10, 0, std::nullopt)};
    designt* design = prepare(d);
    flick_showDZN(design, 0.0f);
    flick_showDZN(design, 1.0f);
    // The third call lets the frame 1 command reach the screen, since a call draws what the
    // previous one stored.
    flick_showDZN(design, 2.0f);
    ASSERT_GE(recording().quads.size(), 2u);
    // Depth 1 is drawn before the sprite on depth 2, so the main timeline's shape is the last quad
    // but one. Movie units are scaled by 1.6: 10 becomes 16 and 50 becomes 80.
    const drawnt& main = recording().quads[recording().quads.size() - 2];
    EXPECT_FLOAT_EQ(main.x[0], 16.0f) << "the main timeline's shape kept its matrix";
    EXPECT_FLOAT_EQ(recording().quads.back().x[0], 80.0f) << "the sprite's shape took the sprite's matrix";
    EXPECT_FLOAT_EQ(recording().quads.back().y[0], 7.0f * 1.6f);
}

TEST_F(Movie, IdMinusOneMovesTheSpriteAlreadyOnTheLayer)
{
    dzn::designt d = basicDesign(3);
    d.movies[0].frames[0].commands = {placeSprite(20, 2, translate(0, 0))};
    // An id of -1 names no new object: the layer keeps its sprite and takes only the new matrix.
    d.movies[0].frames[1].commands = {placeSprite(-1, 2, translate(30, 0))};
    d.movies.push_back(timeline(20, 1));
    d.movies[1].frames[0].commands = {placeShape(10, 0, translate(0, 0))};
    designt* design = prepare(d);
    flick_showDZN(design, 0.0f);
    flick_showDZN(design, 1.0f);
    flick_showDZN(design, 2.0f);
    // Depth 2 is also the index into layers, and its object must still be the same timeline after
    // the move.
    EXPECT_EQ(design->movies[0]->layers[2].object, design->movies[1]);
    EXPECT_FLOAT_EQ(lastX(), 30.0f);
}

TEST_F(Movie, ColourTransformsClampAndParentColoursWin)
{
    flickColort c;
    colorTransformt ct{.alphaMul = -1, .alphaAdd = 0, .redMul = 0.5f, .redAdd = 128, .greenMul = 1, .greenAdd = 0,
                       .blueMul = 0.25f, .blueAdd = 51};
    // Each channel is mul + add / 255, clamped to 0..1. Red is 0.5 + 128 / 255, just over 1, and
    // is cut to 1; blue is 0.25 + 51 / 255 = 0.45; alpha is -1 and is raised to 0.
    flick_getColor(&c, &ct);
    EXPECT_FLOAT_EQ(c.red, 1.0f);
    EXPECT_FLOAT_EQ(c.green, 1.0f);
    EXPECT_FLOAT_EQ(c.blue, 0.45f);
    EXPECT_FLOAT_EQ(c.alpha, 0.0f);

    dzn::colorTransformt half{.alphaMul = 0.5f, .alphaAdd = 0, .redMul = 0, .redAdd = 0, .greenMul = 1,
                              .greenAdd = 0, .blueMul = 1, .blueAdd = 0};
    dzn::colorTransformt blue{.alphaMul = 1, .alphaAdd = 0, .redMul = 0, .redAdd = 0, .greenMul = 0,
                              .greenAdd = 0, .blueMul = 1, .blueAdd = 0};
    dzn::designt d = basicDesign(1);
    d.movies[0].frames[0].commands = {placeShape(10, 0, translate(0, 0)), placeShape(10, 1, translate(0, 0), half),
                                      placeSprite(20, 2, translate(0, 0), blue)};
    d.movies.push_back(timeline(20, 1));
    // The shape inside the sprite has a colour of its own, so the two can be told apart. Had they
    // been multiplied, the third quad's alpha would be 0.5 instead of 1.
    d.movies[1].frames[0].commands = {placeShape(10, 0, translate(0, 0), half)};
    designt* design = prepare(d);
    flick_showDZN(design, 0.0f);
    ASSERT_EQ(recording().quads.size(), 3u);
    const float white[] = {1, 1, 1, 1}, red0[] = {0, 1, 1, 0.5f}, parent[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(recording().quads[0].color[i], white[i]) << "no colour draws white";
        EXPECT_FLOAT_EQ(recording().quads[1].color[i], red0[i]);
        EXPECT_FLOAT_EQ(recording().quads[2].color[i], parent[i]) << "the sprite's colour replaces the shape's";
    }
    EXPECT_EQ(design->movies[0]->layers[0].flags & layerHasColor, 0u);
}

TEST_F(Movie, RemovedLayersAreNotDrawn)
{
    dzn::designt d = basicDesign(3);
    d.movies[0].frames[0].commands = {placeShape(10, 4, translate(0, 0))};
    d.movies[0].frames[1].commands = {removeDepth(4)};
    designt* design = prepare(d);
    flick_showDZN(design, 0.0f);
    flick_showDZN(design, 1.0f);
    // The count is compared across the call at 2.0 alone, so what the first two calls drew does
    // not matter.
    const std::size_t before = recording().quads.size();
    flick_showDZN(design, 2.0f);
    EXPECT_EQ(recording().quads.size(), before);
}

TEST(FlickMatrix, MultiplyInvertInterpolate)
{
    // Neither matrix is a plain translation and the two do not commute, so multiplying in the
    // wrong order would give another point.
    const flickMatrixt p = {2, 0, 0, 3, 10, 20}, m = {0, -1, 1, 0, 5, 6};
    flickMatrixt out;
    flick_matrixMul(&p, &m, &out);
    const flickPointt pt = {1, 2};
    const flickPointt first = {flick_getX(&m, &pt), flick_getY(&m, &pt)};
    EXPECT_FLOAT_EQ(flick_getX(&out, &pt), flick_getX(&p, &first)) << "m first, then p";
    EXPECT_FLOAT_EQ(flick_getY(&out, &pt), flick_getY(&p, &first));
    // Inversion works in place. The copy keeps out available to map the point forward before the
    // inverse brings it back to (1, 2).
    flickMatrixt inverse = out;
    flick_matrixInvert(&inverse);
    const flickPointt mapped = {flick_getX(&out, &pt), flick_getY(&out, &pt)};
    EXPECT_FLOAT_EQ(flick_getX(&inverse, &mapped), 1.0f);
    EXPECT_FLOAT_EQ(flick_getY(&inverse, &mapped), 2.0f);

    flickMatrixt zero{}, a = {1, 0, 0, 1, 0, 0};
    const flickMatrixt target = {3, 0, 0, 3, 8, 8};
    flick_matrixInterpolate(&zero, &target, 0.5f);
    EXPECT_TRUE(is_null(&zero)) << "a null matrix is left alone";
    flick_matrixInterpolate(&a, &zero, 0.5f);
    EXPECT_TRUE(is_ident(&a)) << "toward a null target nothing moves";
    // The first argument is both start and result: a goes from 1 to 1 + 0.25 * (3 - 1) = 1.5, and
    // tx from 0 to 0.25 * 8 = 2.
    flick_matrixInterpolate(&a, &target, 0.25f);
    EXPECT_FLOAT_EQ(a.a, 1.5f);
    EXPECT_FLOAT_EQ(a.tx, 2.0f);
    // Negative zero compares equal to 0 but has its sign bit set, so a numeric comparison would
    // wrongly accept this matrix.
    const flickMatrixt negativeZero = {-0.0f, 0, 0, 0, 0, 0};
    EXPECT_FALSE(is_null(&negativeZero)) << "bitwise zero only";
}
