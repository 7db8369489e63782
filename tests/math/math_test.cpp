// math_test.cpp -- vectors, matrices, quaternions, axis-angles and the camera matrix, through the math table.
#include "math/math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "scene/k3d.h"

namespace {

// Checks the math table's vector, matrix, quaternion and camera functions with small inputs whose
// results can be worked out by hand. Points are row vectors: a matrix is stored row by row, its
// translation sits in elements 12 to 14, and the left factor of a product acts first. Quaternions
// are stored w first and axis-angles angle first. Most matrices are judged by where they send a
// point or direction, through transformed() and turned(). Several cases also pass the same array
// as input and output, because callers may rely on that.
constexpr float pi = std::numbers::pi_v<float>;
const matht& m = *math_getInterface();

using matrixt = std::array<float, 16>;
using quatt = std::array<float, 4>;

matrixt identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

matrixt translation(float x, float y, float z)
{
    matrixt t = identity();
    // Row 3 holds the move, which is what makes a point times the matrix pick it up.
    t[12] = x, t[13] = y, t[14] = z;
    return t;
}

// Compares by component; the camera and inverse cases pass a wider tolerance, as their errors add
// up over several steps.
void expectPoint(const pointt& actual, const pointt& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// p is a copy, so the function may work on it in place; the result is copied out before p goes
// away.
pointt transformed(pointt p, const matrixt& matrix) { return *m.vPointTrans(&p, matrix.data()); }
pointt turned(pointt p, const matrixt& matrix) { return *m.vVectTrans(&p, matrix.data()); }

TEST(Vectors, NormaliseLeavesTheZeroVectorAndScalesOthersToUnitLength)
{
    const struct {
        // The zero vector must not be divided by its length. For 1e-20 the square is 1e-40, below
        // the smallest normal float, so a length taken from float squares loses precision or
        // becomes 0.
        pointt in, out;
    } cases[] = {{{0, 0, 0}, {0, 0, 0}}, {{3, 0, 4}, {0.6f, 0, 0.8f}}, {{0, -2, 0}, {0, -1, 0}}, {{1e-20f, 0, 0}, {1, 0, 0}}};
    for (const auto& c : cases) {
        pointt v = c.in;
        m.vNormalise(&v);
        SCOPED_TRACE(::testing::Message() << c.in.x << " " << c.in.y << " " << c.in.z);
        expectPoint(v, c.out);
        EXPECT_FALSE(std::isnan(v.x));
    }
}

// Callers that expect the textbook product get y with the opposite sign, while x and z agree.
TEST(Vectors, CrossProductNegatesTheUsualY)
{
    const struct {
        pointt a, b, out;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // the usual product gives (0, 1, 0)
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{1, 2, 3}, {4, 5, 6}, {-3, -6, -3}},   // usual: (-3, 6, -3)
    };
    for (const auto& c : cases) {
        // Start values that match no expected result, so an output left unwritten would be
        // noticed.
        pointt out{9, 9, 9};
        m.vCrossProduct(&c.a, &c.b, &out);
        expectPoint(out, c.out);
    }
}

TEST(Vectors, ArithmeticWorksInPlaceAndReturnsItsFirstArgument)
{
    pointt a{1, 2, 3};
    const pointt b{0.5f, -1, 2};
    // The returned pointer is the first argument itself, which lets calls be nested. Each step
    // works on the result of the one before: adding and then subtracting b leads back to (1, 2,
    // 3).
    EXPECT_EQ(m.vAdd(&a, &b), &a);
    expectPoint(a, {1.5f, 1, 5});
    EXPECT_EQ(m.vSub(&a, &b), &a);
    expectPoint(a, {1, 2, 3});
    EXPECT_EQ(m.vScale(&a, -2), &a);
    expectPoint(a, {-2, -4, -6});
    const pointt v{2, 3, 6};
    // 4 + 9 + 36 = 49, so the length is exactly 7.
    EXPECT_FLOAT_EQ(m.vLength(&v), 7);
}

TEST(Vectors, PointsTakeTheTranslationAndDirectionsDoNot)
{
    matrixt quarter{};   // +90 degrees about z, then a move by (10, 20, 30)
    const float aa[4] = {pi / 2, 0, 0, 1};
    m.aaGetMatrixFromAA(aa, quarter.data());
    // Set after the rotation is made, because aaGetMatrixFromAA writes all sixteen elements and
    // would clear the move.
    quarter[12] = 10, quarter[13] = 20, quarter[14] = 30;
    expectPoint(transformed({1, 0, 0}, quarter), {10, 21, 30});
    expectPoint(turned({1, 0, 0}, quarter), {0, 1, 0});
    // The turn takes (0, 2, 1) to (-2, 0, 1), and the move then gives (8, 20, 31).
    expectPoint(transformed({0, 2, 1}, quarter), {8, 20, 31});
}

TEST(Matrices, ProductsApplyTheLeftMatrixFirstAndMayOverwriteEitherFactor)
{
    matrixt a = translation(1, 2, 3);
    matrixt b = identity();
    b[0] = 2, b[5] = 2, b[10] = 2;   // scale by 2
    matrixt ab{};
    m.mMulMatrix4x4(a.data(), b.data(), ab.data());
    // In the other order the point would be scaled to (2, 2, 2) first and end at (3, 4, 5).
    expectPoint(transformed({1, 1, 1}, ab), {4, 6, 8});   // moved, then scaled

    // A product of two general matrices, once into a third matrix and once over each factor.
    matrixt p{}, q{};
    // No zeros or ones to hide behind, apart from a few elements: a product that overwrote a
    // factor while still reading it would come out different.
    for (int i = 0; i < 16; ++i) p[i] = 0.5f * i - 3, q[i] = 1.0f / (i + 1);
    matrixt separate{};
    m.mMulMatrix4x4(p.data(), q.data(), separate.data());
    // The results are compared exactly, since aliasing may not change even the rounding.
    matrixt overA = p, overB = q;
    m.mMulMatrix4x4(overA.data(), q.data(), overA.data());
    m.mMulMatrix4x4(p.data(), overB.data(), overB.data());
    EXPECT_EQ(overA, separate);
    EXPECT_EQ(overB, separate);
    matrixt square = p, separateSquare{};
    m.mMulMatrix4x4(p.data(), p.data(), separateSquare.data());
    // Both factors and the result are one array, the hardest case of overwriting.
    m.mMulMatrix4x4(square.data(), square.data(), square.data());
    EXPECT_EQ(square, separateSquare);
}

TEST(Matrices, ThreeByThreeProductLeavesRowThreeAndClearsColumnThree)
{
    matrixt a{}, b{};
    for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i + 1), b[i] = static_cast<float>(16 - i);
    matrixt full{};
    m.mMulMatrix4x4(a.data(), b.data(), full.data());
    matrixt out{};
    // 7 marks the elements the function must not touch.
    out.fill(7);
    m.mMulMatrix3x3(a.data(), b.data(), out.data());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float sum = 0;
            // The sum stops at k = 2, so column 3 of a and row 3 of b have no part in the result.
            for (int k = 0; k < 3; ++k) sum += a[4 * r + k] * b[4 * k + c];
            EXPECT_FLOAT_EQ(out[4 * r + c], sum) << r << c;
        }
    // Column 3 is written as 0, while row 3, including any translation already there, is left as
    // it was.
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[11], 0);
    for (int i = 12; i < 16; ++i) EXPECT_EQ(out[i], 7) << i;
    matrixt over = a;
    m.mMulMatrix3x3(over.data(), b.data(), over.data());
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_FLOAT_EQ(over[i], out[i]) << "in place, element " << i;
}

TEST(Matrices, InvertUndoesAffineMatrices)
{
    matrixt t = translation(1, 2, 3);
    m.mInvert(t.data());
    EXPECT_EQ(t, translation(-1, -2, -3));

    // Turned about a slanted axis, scaled unevenly, moved: the inverse brings every point back.
    matrixt general{};
    // The axis has unit length: 0.2304 + 0.36 + 0.4096 = 1.
    const float aa[4] = {0.7f, 0.48f, 0.6f, 0.64f};
    m.aaGetMatrixFromAA(aa, general.data());
    const pointt s{2, 0.5f, 3};
    m.mScale(general.data(), &s);
    // Filled in last, so the move is neither turned nor scaled; the inverse therefore has to undo
    // it first.
    general[12] = -4, general[13] = 5, general[14] = 6;
    matrixt inverse = general;
    EXPECT_EQ(m.mInvert(inverse.data()), inverse.data());
    for (const pointt p : {pointt{0, 0, 0}, pointt{1, -2, 3}, pointt{10, 7, -1}})
        expectPoint(transformed(transformed(p, general), inverse), p, 1e-4f);
    EXPECT_EQ(inverse[3], 0);
    EXPECT_EQ(inverse[15], 1);
}

TEST(Matrices, InvertOfASingularBlockGivesNonFiniteValuesWithoutComplaint)
{
    matrixt flat = identity();
    // The determinant is 0, so dividing by it gives infinities or NaN. The caller gets no other
    // sign, so a matrix that may be singular has to be tested beforehand.
    flat[10] = 0;   // every point squashed onto z = 0
    m.mInvert(flat.data());
    bool nonFinite = false;
    for (float v : flat) nonFinite |= !std::isfinite(v);
    EXPECT_TRUE(nonFinite);
}

TEST(Matrices, ScaleMultipliesTheBlocksColumnsAndKeepsTheTranslation)
{
    matrixt a{};
    for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i + 1);
    matrixt scaled = a;
    const pointt s{2, 3, 4};
    EXPECT_EQ(m.mScale(scaled.data(), &s), scaled.data());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Multiplying columns scales after the matrix's own turn. Element 6, for example, is
            // in row 1, column 2: 7 * 4 = 28. Row 3 and column 3 keep their values.
            const float factor = (r < 3 && c < 3) ? (&s.x)[c] : 1.0f;
            EXPECT_EQ(scaled[4 * r + c], a[4 * r + c] * factor) << r << c;
        }
}

TEST(Matrices, IdentityAndCopy)
{
    matrixt out{};
    out.fill(5);
    m.mLoadIdentity(out.data());
    EXPECT_EQ(out, identity());
    matrixt source = translation(4, 5, 6), copy{};
    // The source comes first and the destination second.
    m.mCopyMatrix(source.data(), copy.data());
    EXPECT_EQ(copy, source);
}

TEST(Quaternions, ConvertTurnsAnAxisAngleIntoAQuaternionWithoutNormalising)
{
    // The result is cos(angle / 2) followed by the axis times sin(angle / 2). An axis of length 2
    // therefore yields a quaternion that is not of unit length, so callers must pass a unit axis
    // for a pure rotation.
    const struct {
        quatt in, out;
    } cases[] = {
        {{pi, 0, 0, 1}, {0, 0, 0, 1}},
        {{pi, 0, 0, 2}, {0, 0, 0, 2}},   // the axis is not normalised
        {{0, 1, 0, 0}, {1, 0, 0, 0}},
        {{pi / 2, 1, 0, 0}, {std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}},
    };
    for (const auto& c : cases) {
        quatt q = c.in;
        // The conversion overwrites its argument, so the axis-angle is gone afterwards.
        EXPECT_EQ(m.qtConvertToQuater(q.data()), q.data());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.out[i], 1e-6f) << i;
    }
}

TEST(Quaternions, MatrixWritesOnlyTheBlockAndTurnsTheOtherWayFromAxisAngle)
{
    matrixt block{};
    block.fill(7);
    const quatt one{1, 0, 0, 0};
    m.qtGetMatrixFromQuater(one.data(), block.data());
    for (int i = 0; i < 16; ++i) {
        // Columns 0 to 2 of rows 0 to 2; everything else has to keep its 7.
        const bool inBlock = i % 4 < 3 && i < 12;
        EXPECT_EQ(block[i], inBlock ? identity()[i] : 7.0f) << i;
    }

    // A quarter turn about each axis, as a quaternion and as an axis-angle: the two matrices are each other's
    // transpose, so they carry a point to opposite sides.
    const struct {
        quatt aa;
        pointt p, byAxisAngle;
    } cases[] = {
        {{pi / 2, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{pi / 2, 1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{pi / 2, 0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        matrixt byAA{};
        m.aaGetMatrixFromAA(c.aa.data(), byAA.data());
        quatt q = c.aa;
        m.qtConvertToQuater(q.data());
        // Starts as identity because the quaternion function fills in the block only.
        matrixt byQ = identity();
        m.qtGetMatrixFromQuater(q.data(), byQ.data());
        expectPoint(turned(c.p, byAA), c.byAxisAngle);
        // The negated point is the opposite quarter turn: about z, (1, 0, 0) goes to (0, 1, 0) by
        // axis-angle and to (0, -1, 0) by quaternion. Mixing the two kinds of matrix reverses a
        // rotation.
        expectPoint(turned(c.p, byQ), {-c.byAxisAngle.x, -c.byAxisAngle.y, -c.byAxisAngle.z});
    }
}

TEST(Quaternions, AxisAngleMatrixWritesAllSixteenElements)
{
    matrixt out{};
    out.fill(7);
    const float aa[4] = {0.3f, 0, 1, 0};
    m.aaGetMatrixFromAA(aa, out.data());
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[15], 1);
    EXPECT_NEAR(out[0], std::cos(0.3f), 1e-6f);
    // About y, the x direction goes to (cos, 0, -sin), which is row 0 of the matrix.
    EXPECT_NEAR(out[2], -std::sin(0.3f), 1e-6f);
}

TEST(Quaternions, HamiltonProduct)
{
    // The i, j and k rows fix the order of the factors: exchanging them flips the sign.
    const struct {
        quatt a, b, out;
    } cases[] = {
        {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},    // i j = k
        {{0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, -1}},   // j i = -k
        {{0, 0, 0, 1}, {0, 0, 0, 1}, {-1, 0, 0, 0}},   // k k = -1
        {{1, 2, 3, 4}, {1, 0, 0, 0}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        quatt out{};
        m.qtMulQuater(c.a.data(), c.b.data(), out.data());
        EXPECT_EQ(out, c.out);
    }
    // Two turns about the same axis add up.
    quatt a{0.4f, 0, 0, 1}, b{0.9f, 0, 0, 1}, sum{1.3f, 0, 0, 1}, product{};
    m.qtConvertToQuater(a.data());
    m.qtConvertToQuater(b.data());
    m.qtConvertToQuater(sum.data());
    m.qtMulQuater(a.data(), b.data(), product.data());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(product[i], sum[i], 1e-6f);
}

TEST(Quaternions, SlerpTakesTheShortArcAndMixesNearlyEqualOnesLinearly)
{
    const float h = std::sqrt(0.5f);
    const quatt q{h, 0, 0, h};   // a quarter turn about z
    const quatt minusQ{-h, 0, 0, -h};
    quatt out{};
    // The dot product is -1. Blending without negating one input would give zeros half way.
    m.qtSlerp(q.data(), minusQ.data(), out.data(), 0.5f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-6f) << "q and -q are the same turn";

    const quatt one{1, 0, 0, 0}, quarterX{h, h, 0, 0};
    const struct {
        float t;
        // The two inputs are a quarter turn apart, so the angle is t * pi / 2; t is not clamped,
        // and 2 gives pi.
        float angle;   // of the result about x; beyond the ends the arc continues
    } cases[] = {{0, 0}, {1, pi / 2}, {0.5f, pi / 4}, {0.25f, pi / 8}, {-1, -pi / 2}, {2, pi}};
    for (const auto& c : cases) {
        m.qtSlerp(one.data(), quarterX.data(), out.data(), c.t);
        EXPECT_NEAR(out[0], std::cos(c.angle / 2), 1e-5f) << c.t;
        EXPECT_NEAR(out[1], std::sin(c.angle / 2), 1e-5f) << c.t;
    }

    // A dot product of 0.999995: mixed linearly, so far along the line the result is no longer of unit length.
    const quatt near{0.999995f, std::sqrt(1 - 0.999995f * 0.999995f), 0, 0};
    // The exaggerated t tells the two methods apart: linear mixing gives about 3.16 for component
    // 1, whereas an arc could not exceed 1.
    m.qtSlerp(one.data(), near.data(), out.data(), 1000);
    EXPECT_NEAR(out[0], -999 + 1000 * near[0], 1e-2f);
    EXPECT_NEAR(out[1], 1000 * near[1], 1e-2f);

    quatt a = one;   // the result may overwrite an input
    m.qtSlerp(a.data(), quarterX.data(), a.data(), 0.5f);
    EXPECT_NEAR(a[0], std::cos(pi / 8), 1e-6f);
    EXPECT_NEAR(a[1], std::sin(pi / 8), 1e-6f);
}

// The eye's position and view direction are read back from the matrix through the test's own projection.
TEST(Camera, MatrixLooksFromThePositionAtTheTargetWithZUp)
{
    camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = 1};
    matrixt view{};
    m.cameraMatrix(&camera, view.data());
    // The camera looks along its own -z, so a target 10 away lies at z = -10.
    expectPoint(transformed({0, 0, 0}, view), {0, 0, -10});
    expectPoint(turned({0, 0, 1}, view), {0, 1, 0});
    expectPoint(turned({1, 0, 0}, view), {1, 0, 0});   // world x is to the right

    camera.roll = pi / 2;   // rolled a quarter turn: world up now points along view -x
    m.cameraMatrix(&camera, view.data());
    // The roll turns the view about its z axis, taking up from (0, 1, 0) to (-1, 0, 0).
    expectPoint(turned({0, 0, 1}, view), {-1, 0, 0});

    const camerat cameras[] = {
        {.unused0 = 0, .position = {3, 4, 5}, .target = {-1, 2, 0}, .roll = 0.4f, .fov = 1},
        {.unused0 = 0, .position = {0, 0, 0}, .target = {1, 1, -1}, .roll = 0, .fov = 1},
        {.unused0 = 0, .position = {100, -50, 2}, .target = {0, 0, 2}, .roll = -1, .fov = 1},
    };
    for (const camerat& c : cameras) {
        m.cameraMatrix(&c, view.data());
        const pointt d = {c.target.x - c.position.x, c.target.y - c.position.y, c.target.z - c.position.z};
        expectPoint(transformed(c.position, view), {0, 0, 0}, 1e-4f);
        // Eye to origin and target to -z at its true distance: for the first camera the offset is
        // (-4, -2, -5), so the distance is the root of 45, about 6.71.
        expectPoint(transformed(c.target, view), {0, 0, -m.vLength(&d)}, 1e-3f);
        for (const pointt axis : {pointt{1, 0, 0}, pointt{0, 1, 0}, pointt{0, 0, 1}}) {
            const pointt v = turned(axis, view);
            EXPECT_NEAR(m.vLength(&v), 1, 1e-5f) << "no scaling";
        }
    }
}

TEST(Camera, LookingStraightAlongZGivesOnlyTheMoveAndTheRoll)
{
    // The view direction is parallel to z, the up direction, so no sideways axis can be derived
    // from the two. A division by that zero length would produce NaN, which the last loop looks
    // for.
    const camerat camera{.unused0 = 0, .position = {0, 0, 10}, .target = {0, 0, 0}, .roll = 0.3f, .fov = 1};
    matrixt view{};
    m.cameraMatrix(&camera, view.data());
    expectPoint(transformed({0, 0, 0}, view), {0, 0, -10});
    // Subtracting the position leaves (1, 0, 0), and only the roll of 0.3 acts on that.
    expectPoint(transformed({1, 0, 10}, view), {std::cos(0.3f), std::sin(0.3f), 0});
    expectPoint(turned({0, 0, 1}, view), {0, 0, 1});
    for (float v : view) EXPECT_FALSE(std::isnan(v));
}

}  // namespace
