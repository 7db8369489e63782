// math_spline_test.cpp -- keyframe splines: segment choice, easing, TCB tangents, quaternion and linear kinds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "math/math_local.h"

namespace {

// Checks the spline functions of the math table against values worked out by hand. TCB and
// quaternion keys are first prepared by their CalcDiff function, which writes tangents or controls
// into the keys, and only then evaluated; linear and Bezier keys are evaluated directly. The small
// builders make keys with zeroed extras, so a test sets just what it is about. Output arrays are
// often filled with -1 beforehand, to show which elements a call leaves alone.
constexpr float pi = std::numbers::pi_v<float>;
const matht& m = *math_getInterface();

// Value-initialising the key leaves both easing values and the tangents at zero.
tcbKeyt tcb(std::int32_t time, std::array<float, 4> value, float tension = 0, float continuity = 0, float bias = 0)
{
    tcbKeyt k{};
    for (int i = 0; i < 4; ++i) k.value[i] = value[i];
    k.tension = tension, k.continuity = continuity, k.bias = bias;
    k.time = time;
    return k;
}

// Puts the number in component 0, the one a track of one value reads.
tcbKeyt scalar(std::int32_t time, float v, float tension = 0, float continuity = 0, float bias = 0)
{
    return tcb(time, {v, 0, 0, 0}, tension, continuity, bias);
}

// A turn by angle about z as a quaternion.
qtKeyt turn(std::int32_t time, float angle, float sign = 1)
{
    // The quaternion is stored w first, with z at index 3, and holds half the angle. A sign of -1
    // negates all of it, which is the same orientation.
    qtKeyt k{};
    k.value[0] = sign * std::cos(angle / 2);
    k.value[3] = sign * std::sin(angle / 2);
    k.time = time;
    return k;
}

// Prepares the keys on each call, so callers may change values or easing between calls. That
// relies on preparation giving the same tangents when repeated, which a test below checks. The
// start value -99 would show up if nothing were written.
float evaluate(std::vector<tcbKeyt>& keys, float t)
{
    m.TCBSplineCalcDiff(keys.data(), static_cast<std::int32_t>(keys.size()));
    float out = -99;
    EXPECT_EQ(m.TCBSplineGetValue(keys.data(), static_cast<std::int32_t>(keys.size()), t, &out, 1), 1);
    return out;
}

TEST(Ease, TimeFollowsSlowInConstantSpeedSlowOut)
{
    // The expected numbers follow k = 1 / (2 - a - b). With a = 0.5 and b = 0 that is 2/3, and t =
    // 0.25 gives 2/3 * 0.0625 / 0.5 = 1/12. The cases at t = 1 without slow-out matter because the
    // slow-out formula would divide 0 by 0 there.
    const struct {
        float t, a, b, out;
    } cases[] = {
        {0, 0, 0, 0}, {0.3f, 0, 0, 0.3f}, {1, 0, 0, 1},   // no easing: unchanged
        {0.25f, 0.5f, 0, 1.0f / 12},                      // k = 2/3 inside the slow-in: k t^2 / a
        {0.9f, 0.5f, 0, 1.3f / 1.5f},                     // constant speed: k (2t - a)
        {1, 0.5f, 0, 1},                                  // at the end with no slow-out
        {1, 0, 0.5f, 1},
        {0.5f, 0.5f, 0.5f, 0.5f},
        {0.2f, 0.75f, 0.75f, 0.08f},                      // scaled to 0.5 each: k = 1, 0.04 / 0.5
        {0.9f, 0.25f, 0.25f, 1 - (0.01f / 1.5f) / 0.25f}, // slow-out: 1 - k (1-t)^2 / b
        {1, 0.2f, 0.3f, 1},
    };
    for (const auto& c : cases) {
        const float u = m.easeTime(c.t, c.a, c.b);
        EXPECT_NEAR(u, c.out, 1e-6f) << c.t << " " << c.a << " " << c.b;
        EXPECT_FALSE(std::isnan(u));
    }
}

TEST(TCBSpline, EvenKeysOnALineGiveTheLine)
{
    std::vector<tcbKeyt> keys = {scalar(0, 0), scalar(10, 1), scalar(20, 2)};
    // Every tangent is 1 here, equal to the step between keys, so the cubic collapses to the
    // straight line; t = 17 is u = 0.7 in the second segment and gives 1.7.
    for (float t : {0.0f, 2.5f, 5.0f, 10.0f, 15.0f, 17.0f, 20.0f}) EXPECT_NEAR(evaluate(keys, t), t / 10, 1e-6f) << t;
}

// The incoming and outgoing tangents of an interior key against the usual Kochanek-Bartels form, and the end keys.
TEST(TCBSpline, TangentsOfInteriorAndEndKeys)
{
    const struct {
        float T, C, B;
    } cases[] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, -0.5f}, {0.2f, -0.3f, 0.4f}};
    for (const auto& c : cases) {
        std::vector<tcbKeyt> keys = {tcb(0, {0, 1, -2, 5}, c.T, c.C, c.B), tcb(10, {1, 3, -2, 4}, c.T, c.C, c.B),
                                     tcb(20, {4, 4, 0, 4}, c.T, c.C, c.B)};
        m.TCBSplineCalcDiff(keys.data(), 3);
        for (int i = 0; i < 4; ++i) {
            // The steps before and after the middle key. For component 0 they are 1 and 3; with T
            // = 0.5 and C = B = 0 both tangents come to 0.5 * (1 + 3) / 2 = 1.
            const float d1 = keys[1].value[i] - keys[0].value[i], d2 = keys[2].value[i] - keys[1].value[i];
            const float in = (1 - c.T) * ((1 - c.C) * (1 + c.B) * d1 + (1 + c.C) * (1 - c.B) * d2) / 2;
            const float out = (1 - c.T) * ((1 + c.C) * (1 + c.B) * d1 + (1 - c.C) * (1 - c.B) * d2) / 2;
            SCOPED_TRACE(::testing::Message() << "T " << c.T << " C " << c.C << " B " << c.B << " component " << i);
            // In tangents the first index is the component, the second is 0 for incoming and 1 for
            // outgoing.
            EXPECT_NEAR(keys[1].tangents[i][0], in, 1e-5f);
            EXPECT_NEAR(keys[1].tangents[i][1], out, 1e-5f);
            // The outer sides of the end keys hold the plain step. The inner sides are derived
            // from the neighbour's tangent, so the middle key has to be finished first. In the
            // example above, key 0 leaves with (1.5 - 0.5) * 0.5 = 0.5 and key 2 is entered with
            // (4.5 - 0.5) * 0.5 = 2.
            EXPECT_NEAR(keys[0].tangents[i][0], d1, 1e-5f);
            EXPECT_NEAR(keys[0].tangents[i][1], (1.5f * d1 - 0.5f * in) * (1 - c.T), 1e-5f);
            EXPECT_NEAR(keys[2].tangents[i][1], d2, 1e-5f);
            EXPECT_NEAR(keys[2].tangents[i][0], (1.5f * d2 - 0.5f * out) * (1 - c.T), 1e-5f);
        }
    }
    // Preparing again finds the same tangents.
    std::vector<tcbKeyt> keys = {scalar(0, 0, 0.3f), scalar(5, 2, 0.1f), scalar(9, -1), scalar(12, 4)};
    m.TCBSplineCalcDiff(keys.data(), 4);
    // Compared exactly, not within a tolerance: a second run must not build on the tangents left
    // by the first.
    const std::vector<tcbKeyt> once = keys;
    m.TCBSplineCalcDiff(keys.data(), 4);
    for (std::size_t k = 0; k < keys.size(); ++k)
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(keys[k].tangents[i][0], once[k].tangents[i][0]);
            EXPECT_EQ(keys[k].tangents[i][1], once[k].tangents[i][1]);
        }
}

TEST(TCBSpline, TwoKeysWithTensionMoveInAStraightLineAtTheirEnds)
{
    // Two keys: both tangents of the segment come out as (1 - T0)(v1 - v0) before the end-key steps refine them.
    std::vector<tcbKeyt> keys = {scalar(0, 0), scalar(10, 10)};
    for (float t : {0.0f, 3.0f, 5.0f, 10.0f}) EXPECT_NEAR(evaluate(keys, t), t, 1e-5f) << t;
    keys = {scalar(0, 0, 1), scalar(10, 10, 1)};   // full tension: no tangents, a smooth step
    EXPECT_NEAR(evaluate(keys, 5), 5, 1e-5f);
    // With zero tangents the segment is 3u^2 - 2u^3; u = 0.2 gives 0.12 - 0.016 = 0.104, so the
    // value is 1.04.
    EXPECT_NEAR(evaluate(keys, 2), 10 * (3 * 0.04f - 2 * 0.008f), 1e-5f);
}

TEST(TCBSpline, EasingComesFromTheSegmentsFirstKey)
{
    std::vector<tcbKeyt> keys = {scalar(0, 0), scalar(10, 10)};   // a straight line: value = 10 u
    keys[0].easeStart = 0.5f;
    keys[1].easeStart = 0.9f, keys[1].easeEnd = 0.9f;          // belongs to a segment that does not exist
    // u = 0.25 is eased to 1/12 by the slow-in of 0.5, as in the easing test, so the value is
    // 10/12 and not 2.5.
    EXPECT_NEAR(evaluate(keys, 2.5f), 10.0f / 12, 1e-5f);
    EXPECT_NEAR(evaluate(keys, 10), 10, 1e-5f);
}

// Every kind outside its keys, on one key, and at a key's exact time.
TEST(Splines, OutsideTheKeysTheNearestEndKeyHolds)
{
    // The three kinds hold the same values at the same times, so one expected key serves them all.
    std::vector<tcbKeyt> tcbKeys = {tcb(5, {1, 2, 3, 4}), tcb(15, {5, 6, 7, 8}), tcb(25, {9, 10, 11, 12})};
    std::vector<bezKeyt> bezKeys = {{{1, 2, 3, 4}, {}, 5}, {{5, 6, 7, 8}, {}, 15}, {{9, 10, 11, 12}, {}, 25}};
    std::vector<linKeyt> linKeys = {{{1, 2, 3, 4}, 5}, {{5, 6, 7, 8}, 15}, {{9, 10, 11, 12}, 25}};
    m.TCBSplineCalcDiff(tcbKeys.data(), 3);
    const struct {
        float t;
        std::int32_t n;
        // With n = 1 the keys behind the first must be ignored, although the array holds them: t =
        // 10 lies between keys 0 and 1, yet key 0 comes out.
        int key;   // whose value comes out
    } cases[] = {{-100, 3, 0}, {4.9f, 3, 0}, {5, 3, 0}, {15, 3, 1}, {25, 3, 2}, {25.1f, 3, 2}, {1000, 3, 2},
                 {-100, 1, 0}, {5, 1, 0}, {1000, 1, 0}, {10, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t " << c.t << " n " << c.n);
        const float* v = linKeys[c.key].value;
        std::array<float, 4> out{};
        out.fill(-1);
        m.TCBSplineGetValue(tcbKeys.data(), c.n, c.t, out.data(), 4);
        // The last argument selects the components: 4 copies all of them, 1 takes component 0, and
        // 3 takes components 1 to 3 into the first three outputs. Elements beyond the count keep
        // their -1.
        EXPECT_EQ(out, (std::array<float, 4>{v[0], v[1], v[2], v[3]}));
        out.fill(-1);
        m.TCBSplineGetValue(tcbKeys.data(), c.n, c.t, out.data(), 1);
        EXPECT_EQ(out, (std::array<float, 4>{v[0], -1, -1, -1}));
        out.fill(-1);
        m.bezierSplineGetValue(bezKeys.data(), c.n, c.t, out.data(), 3);
        EXPECT_EQ(out, (std::array<float, 4>{v[1], v[2], v[3], -1}));
        out.fill(-1);
        m.linearSplineGetValue(linKeys.data(), c.n, c.t, out.data(), 3);
        EXPECT_EQ(out, (std::array<float, 4>{v[1], v[2], v[3], -1}));
    }
}

TEST(Splines, KeysSharingATimeSkipTheirEmptySegment)
{
    // Two keys at time 10 form a segment of no length, where working out u would divide by zero.
    std::vector<tcbKeyt> tcbKeys = {scalar(0, 0), scalar(10, 1), scalar(10, 5), scalar(20, 6)};
    std::vector<linKeyt> linKeys = {{{0}, 0}, {{1}, 10}, {{5}, 10}, {{6}, 20}};
    std::vector<tcbKeyt> startTwice = {scalar(10, 1), scalar(10, 5), scalar(20, 6)};
    // At 10 the segment ending there wins, giving 1 and not 5. At 15 the value lies half way
    // between the second key at 10 and the last one.
    const struct {
        float t, linear;
    } cases[] = {{5, 0.5f}, {10, 1}, {15, 5.5f}, {20, 6}};
    for (const auto& c : cases) {
        float out = -1;
        m.linearSplineGetValue(linKeys.data(), 4, c.t, &out, 1);
        EXPECT_NEAR(out, c.linear, 1e-6f) << c.t;
        // Only finiteness is asked of the TCB curve here, since its shape beside the doubled key
        // depends on the tangents.
        EXPECT_TRUE(std::isfinite(evaluate(tcbKeys, c.t))) << c.t;
    }
    EXPECT_NEAR(evaluate(tcbKeys, 10), 1, 1e-6f) << "the earlier segment ends on key 1";
    EXPECT_NEAR(evaluate(startTwice, 10), 5, 1e-6f) << "the only segment holding 10 starts at key 1";
    std::vector<tcbKeyt> allAtOnce = {scalar(3, 1), scalar(3, 2)};
    // With no segment of any length left, the last key is the answer.
    EXPECT_EQ(evaluate(allAtOnce, 3), 2);
}

TEST(Splines, VectorTracksReturnComponentsOneToThree)
{
    // Component 0 carries numbers that would stand out if they leaked into the result; half way
    // the other three are 0.5, 11 and -3.
    std::vector<tcbKeyt> keys = {tcb(0, {99, 0, 10, -4}), tcb(10, {-99, 1, 12, -2}), tcb(20, {7, 2, 14, 0})};
    m.TCBSplineCalcDiff(keys.data(), 3);
    std::array<float, 4> out{};
    out.fill(-1);
    m.TCBSplineGetValue(keys.data(), 3, 5, out.data(), 3);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    EXPECT_NEAR(out[1], 11, 1e-5f);
    EXPECT_NEAR(out[2], -3, 1e-5f);
    EXPECT_EQ(out[3], -1) << "three values written";

    // The linear kinds: (1 - u) v0 + u v1; the Bezier kind reads none of its control floats.
    bezKeyt bez[2] = {{{99, 0, 10, -4}, {1e9f, 1e9f, 1e9f, 1e9f, 1e9f, 1e9f}, 0}, {{-99, 4, 20, 0}, {-1e9f}, 8}};
    linKeyt lin[2] = {{{99, 0, 10, -4}, 0}, {{-99, 4, 20, 0}, 8}};
    std::array<float, 4> fromBez{}, fromLin{};
    m.bezierSplineGetValue(bez, 2, 2, fromBez.data(), 3);
    m.linearSplineGetValue(lin, 2, 2, fromLin.data(), 3);
    EXPECT_EQ(fromBez, (std::array<float, 4>{1, 12.5f, -3, 0}));
    EXPECT_EQ(fromLin, fromBez);
    m.linearSplineGetValue(lin, 2, 6, fromLin.data(), 1);
    // A count of 1 reads component 0 after all: u = 0.75 gives 24.75 - 74.25 = -49.5.
    EXPECT_EQ(fromLin[0], 99 * 0.25f - 99 * 0.75f);
}

TEST(Splines, AxisAngleTracksComeBackWithAUnitAxis)
{
    // The value is the angle followed by the axis. The axes have lengths 2 and 4, so half way the
    // raw axis would be 3 long.
    std::vector<tcbKeyt> keys = {tcb(0, {0, 0, 0, 2}), tcb(10, {1, 0, 0, 4})};
    m.aaTCBSplineCalcDiff(keys.data(), 2);
    std::array<float, 4> out{};
    m.aaTCBSplineGetValue(keys.data(), 2, 5, out.data());
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    EXPECT_NEAR(out[1], 0, 1e-6f);
    EXPECT_NEAR(out[3], 1, 1e-6f);
    m.aaTCBSplineGetValue(keys.data(), 2, 50, out.data());
    // A held end key gets its axis normalised as well, from 4 to 1.
    EXPECT_EQ(out, (std::array<float, 4>{1, 0, 0, 1}));
}

// Returns the turn in the range -pi to pi, after checking that the axis is z and the length 1.
float angleAboutZ(const std::array<float, 4>& q)
{
    const float sign = q[0] < 0 ? -1.0f : 1.0f;   // q and -q are the same turn
    EXPECT_NEAR(q[1], 0, 1e-5f);
    EXPECT_NEAR(q[2], 0, 1e-5f);
    EXPECT_NEAR(q[0] * q[0] + q[3] * q[3], 1, 1e-4f) << "unit length";
    return 2 * std::atan2(sign * q[3], sign * q[0]);
}

TEST(QuaternionSpline, ASteadyTurnStaysSteady)
{
    std::vector<qtKeyt> keys = {turn(0, 0), turn(10, pi / 2), turn(20, pi), turn(30, 3 * pi / 2)};
    m.qtTCBSplineCalcDiff(keys.data(), 4);
    for (float t : {0.0f, 2.5f, 5.0f, 10.0f, 12.5f, 15.0f, 20.0f, 25.0f}) {
        std::array<float, 4> out{};
        EXPECT_EQ(m.qtTCBSplineGetValue(keys.data(), 4, t, out.data()), 1);
        float angle = angleAboutZ(out);
        // Turns beyond pi come back negative: t = 25 is 5/4 pi, returned as -3/4 pi. The small
        // threshold keeps a rounding error around 0 from being moved up to 2 pi.
        if (angle < -1e-3f) angle += 2 * pi;
        EXPECT_NEAR(angle, t * pi / 20, 1e-4f) << t;
    }
}

TEST(QuaternionSpline, NeighboursOfOppositeSignTurnTheShortWay)
{
    // A quarter turn stored as -q: the same orientation, so half way is an eighth turn, not three eighths.
    std::vector<qtKeyt> keys = {turn(0, 0), turn(10, pi / 2, -1)};
    m.qtTCBSplineCalcDiff(keys.data(), 2);
    std::array<float, 4> out{};
    m.qtTCBSplineGetValue(keys.data(), 2, 5, out.data());
    // The dot product of the two stored keys is negative, so one has to be negated before
    // blending, or the path would run the long way round.
    EXPECT_NEAR(angleAboutZ(out), pi / 4, 1e-4f);
}

TEST(QuaternionSpline, OneKeyAndTheEndsGiveTheKeys)
{
    std::vector<qtKeyt> keys = {turn(4, 0.3f), turn(8, 0.9f), turn(12, 0.1f)};
    m.qtTCBSplineCalcDiff(keys.data(), 3);
    const struct {
        float t;
        std::int32_t n;
        int key;
    } cases[] = {{-1, 3, 0}, {4, 3, 0}, {8, 3, 1}, {12, 3, 2}, {40, 3, 2}, {0, 1, 0}, {100, 1, 0}};
    for (const auto& c : cases) {
        std::array<float, 4> out{};
        m.qtTCBSplineGetValue(keys.data(), c.n, c.t, out.data());
        // Compared by component rather than by angle, so the sign of the stored key has to survive
        // too.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], keys[c.key].value[i], 1e-6f) << c.t << " " << c.n;
    }
    EXPECT_EQ(keys[0].inControl[0], 0) << "the first key has no incoming control";
}

}  // namespace
