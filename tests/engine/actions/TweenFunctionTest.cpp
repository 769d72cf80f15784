/*
 * Checks the easing curves in the easing namespace three ways: each curve against a
 * double-precision formula at five times, a table of single-precision values at 0.5 and 0.25, and
 * the endpoints and extremes the curves pin. allCurves pairs each float curve with its reference
 * lambda, built from bounceOutRef, elasticRef and inOut. The first test walks that list under
 * scoped traces, so a failure names both the curve and the time. Parameterised curves are wrapped
 * in lambdas that fix their parameter, giving every entry the same float(float) shape.
 */
#include "engine/actions/TweenFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace calyx {
namespace {

// Each curve written again from its formula, in double precision, so that the
// single-precision curves are checked against an independent computation.
double bounceOutRef(double t)
{
    // Four parabolic pieces split at 1/2.75, 2/2.75 and 2.5/2.75, each later piece centred in its
    // interval and lifted by its offset. Example: t = 0.5 falls in the second piece: 7.5625 * (0.5
    // - 0.54545)^2 + 0.75 = 0.015625 + 0.75 = 0.765625, the bounceOut value in the reference
    // table.
    if (t < 1 / 2.75)
        return 7.5625 * t * t;
    if (t < 2 / 2.75)
        return 7.5625 * (t - 1.5 / 2.75) * (t - 1.5 / 2.75) + 0.75;
    if (t < 2.5 / 2.75)
        return 7.5625 * (t - 2.25 / 2.75) * (t - 2.25 / 2.75) + 0.9375;
    return 7.5625 * (t - 2.625 / 2.75) * (t - 2.625 / 2.75) + 0.984375;
}

// kind chooses the curve: 0 is in, 1 is out, anything else in-out. Times 0 and 1 return unchanged
// for every kind and period, before any division by the period.
double elasticRef(double t, double period, int kind)
{
    if (t == 0 || t == 1)
        return t;
    const double twoPi = 2 * M_PI;
    if (kind == 0) {
        const double s = period / 4, v = t - 1;
        return -std::pow(2, 10 * v) * std::sin((v - s) * twoPi / period);
    }
    if (kind == 1) {
        const double s = period / 4;
        return std::pow(2, -10 * t) * std::sin((t - s) * twoPi / period) + 1;
    }
    // Only the in-out form replaces a zero period, with 0.45; the endpoint test compares
    // elasticInOut(t, 0) with elasticInOut(t, 0.45000002f) for the same reason.
    if (period == 0)
        period = 0.45;
    // u maps t onto [-1, 1]. Example: t = 0.5 gives u = 0, which takes the second branch: 2^0 *
    // sin(-period/4 * 2π/period) = sin(-π/2) = -1, so the result is -0.5 + 1 = 0.5.
    const double s = period / 4, u = 2 * t - 1;
    if (u < 0)
        return -0.5 * std::pow(2, 10 * u) * std::sin((u - s) * twoPi / period);
    return std::pow(2, -10 * u) * std::sin((u - s) * twoPi / period) * 0.5 + 1;
}

// u runs over [0, 2]: below 1 it goes to first, at 1 or above to second, so t = 0.5 takes the
// second-half branch tested at the split point. Callers prefix their lambdas with unary +, turning
// each into a function pointer so both arguments deduce the same F.
template <class F> double inOut(double t, F first, F second)
{
    const double u = 2 * t;
    return u < 1 ? first(u) : second(u);
}

// name labels failures; curve is the single-precision function under test; formula is its
// double-precision reference.
struct Curve {
    const char* name;
    std::function<float(float)> curve;
    std::function<double(double)> formula;
};

std::vector<Curve> allCurves()
{
    using namespace easing;
    // backS2 is backS scaled by 1.525, the larger overshoot that only the in-out back curve uses.
    const double backS = 1.70158, backS2 = 1.70158 * 1.525;
    return {
        { "sineIn", sineIn, [](double t) { return 1 - std::cos(t * M_PI / 2); } },
        { "sineOut", sineOut, [](double t) { return std::sin(t * M_PI / 2); } },
        { "sineInOut", sineInOut, [](double t) { return -0.5 * (std::cos(M_PI * t) - 1); } },
        { "quadraticIn", quadraticIn, [](double t) { return t * t; } },
        { "quadraticOut", quadraticOut, [](double t) { return -t * (t - 2); } },
        { "quadraticInOut", quadraticInOut,
            [](double t) {
                return inOut(
                    t, +[](double u) { return 0.5 * u * u; }, +[](double u) { return -0.5 * ((u - 1) * (u - 3) - 1); });
            } },
        { "cubicIn", cubicIn, [](double t) { return std::pow(t, 3); } },
        { "cubicOut", cubicOut, [](double t) { return std::pow(t - 1, 3) + 1; } },
        { "cubicInOut", cubicInOut,
            [](double t) {
                return inOut(
                    t, +[](double u) { return 0.5 * std::pow(u, 3); },
                    +[](double u) { return 0.5 * (std::pow(u - 2, 3) + 2); });
            } },
        { "quarticIn", quarticIn, [](double t) { return std::pow(t, 4); } },
        { "quarticOut", quarticOut, [](double t) { return -(std::pow(t - 1, 4) - 1); } },
        { "quarticInOut", quarticInOut,
            [](double t) {
                return inOut(
                    t, +[](double u) { return 0.5 * std::pow(u, 4); },
                    +[](double u) { return -0.5 * (std::pow(u - 2, 4) - 2); });
            } },
        { "quinticIn", quinticIn, [](double t) { return std::pow(t, 5); } },
        { "quinticOut", quinticOut, [](double t) { return std::pow(t - 1, 5) + 1; } },
        { "quinticInOut", quinticInOut,
            [](double t) {
                return inOut(
                    t, +[](double u) { return 0.5 * std::pow(u, 5); },
                    +[](double u) { return 0.5 * (std::pow(u - 2, 5) + 2); });
            } },
        { "powerIn(2)", [](float t) { return powerIn(t, 2.0f); }, [](double t) { return t * t; } },
        { "powerOut(2)", [](float t) { return powerOut(t, 2.0f); }, [](double t) { return std::sqrt(t); } },
        { "powerInOut(2)", [](float t) { return powerInOut(t, 2.0f); },
            [](double t) {
                return inOut(
                    t, +[](double u) { return 0.5 * u * u; }, +[](double u) { return 1 - 0.5 * (2 - u) * (2 - u); });
            } },
        { "exponentialIn", exponentialIn, [](double t) { return t == 0 ? 0 : std::pow(2, 10 * (t - 1)) - 0.001; } },
        { "exponentialOut", exponentialOut, [](double t) { return t == 1 ? 1 : 1 - std::pow(2, -10 * t); } },
        { "exponentialInOut", exponentialInOut,
            [](double t) {
                // Neither half is pinned, so t = 0 gives 0.5 * 2^-10 = 0.00048828125 rather than
                // 0, the exact value the endpoint test expects.
                return inOut(
                    t, +[](double u) { return 0.5 * std::pow(2, 10 * (u - 1)); },
                    +[](double u) { return 0.5 * (2 - std::pow(2, -10 * (u - 1))); });
            } },
        { "circleIn", circleIn, [](double t) { return -(std::sqrt(1 - t * t) - 1); } },
        { "circleOut", circleOut, [](double t) { return std::sqrt(1 - (t - 1) * (t - 1)); } },
        { "circleInOut", circleInOut,
            [](double t) {
                return inOut(
                    t, +[](double u) { return -0.5 * (std::sqrt(1 - u * u) - 1); },
                    +[](double u) { return 0.5 * (std::sqrt(1 - (u - 2) * (u - 2)) + 1); });
            } },
        { "elasticIn(0.3)", [](float t) { return elasticIn(t, 0.3f); },
            [](double t) { return elasticRef(t, 0.3, 0); } },
        { "elasticOut(0.3)", [](float t) { return elasticOut(t, 0.3f); },
            [](double t) { return elasticRef(t, 0.3, 1); } },
        { "elasticInOut(0.3)", [](float t) { return elasticInOut(t, 0.3f); },
            [](double t) { return elasticRef(t, 0.3, 2); } },
        { "elasticInOut(0)", [](float t) { return elasticInOut(t, 0.0f); },
            [](double t) { return elasticRef(t, 0.0, 2); } },
        { "backIn", backIn, [backS](double t) { return t * t * ((backS + 1) * t - backS); } },
        { "backOut", backOut, [backS](double t) { return (t - 1) * (t - 1) * ((backS + 1) * (t - 1) + backS) + 1; } },
        { "backInOut", backInOut,
            [backS2](double t) {
                // Same split as inOut, written inline because each branch needs the captured
                // backS2.
                const double u = 2 * t;
                if (u < 1)
                    return 0.5 * u * u * ((backS2 + 1) * u - backS2);
                const double v = u - 2;
                return 0.5 * v * v * ((backS2 + 1) * v + backS2) + 1;
            } },
        { "bounceOut", bounceOut, bounceOutRef },
        { "bounceIn", bounceIn, [](double t) { return 1 - bounceOutRef(1 - t); } },
        { "bounceInOut", bounceInOut,
            [](double t) {
                // The first half mirrors bounceOut over doubled time. Example: t = 0.25 gives 0.5
                // * (1 - bounceOutRef(0.5)) = 0.5 * 0.234375 = 0.1171875, the reference table's
                // value.
                return t < 0.5 ? 0.5 * (1 - bounceOutRef(1 - 2 * t)) : 0.5 * bounceOutRef(2 * t - 1) + 0.5;
            } },
        { "cubicBezier(0,.25,.75,1)", [](float t) { return cubicBezier(0.0f, 0.25f, 0.75f, 1.0f, t); },
            [](double t) {
                // Bernstein form with end values 0 and 1 and control values 0.25 and 0.75, taking
                // t itself as the curve parameter. Example: t = 0.5 gives 0.09375 + 0.28125 +
                // 0.125 = 0.5.
                const double u = 1 - t;
                return 3 * t * u * u * 0.25 + 3 * t * t * u * 0.75 + t * t * t;
            } },
    };
}

TEST(TweenCurves, EveryCurveFollowsItsFormulaAtFivePoints)
{
    // allCurves builds a fresh vector here; the range-for keeps that temporary alive for the whole
    // loop.
    for (const Curve& c : allCurves()) {
        SCOPED_TRACE(c.name);
        for (float t : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }) {
            SCOPED_TRACE(t);
            // A tolerance of 4e-6 absorbs float rounding against the double formula; the nested
            // traces report curve name and time.
            EXPECT_NEAR(c.curve(t), c.formula(t), 4e-6);
        }
    }
}

TEST(TweenCurves, ReferenceValuesToSinglePrecision)
{
    using namespace easing;
    struct Case {
        const char* name;
        float value;
        float expected;
    };
    // Values are computed while the array is built, so the loop below only compares;
    // EXPECT_FLOAT_EQ allows four units in the last place.
    const Case atHalf[] = {
        { "sineIn", sineIn(0.5f), 0.29289323f },
        { "sineOut", sineOut(0.5f), 0.70710677f },
        { "quadraticIn", quadraticIn(0.5f), 0.25f },
        { "quadraticOut", quadraticOut(0.5f), 0.75f },
        { "cubicIn", cubicIn(0.5f), 0.125f },
        { "cubicOut", cubicOut(0.5f), 0.875f },
        { "quarticIn", quarticIn(0.5f), 0.0625f },
        { "quarticOut", quarticOut(0.5f), 0.9375f },
        { "quinticIn", quinticIn(0.5f), 0.03125f },
        { "quinticOut", quinticOut(0.5f), 0.96875f },
        { "exponentialIn", exponentialIn(0.5f), 0.03025f },
        { "exponentialOut", exponentialOut(0.5f), 0.96875f },
        { "circleIn", circleIn(0.5f), 0.1339746f },
        { "circleOut", circleOut(0.5f), 0.86602539f },
        { "elasticIn", elasticIn(0.5f, 0.3f), -0.015625013f },
        { "elasticOut", elasticOut(0.5f, 0.3f), 1.015625f },
        { "backIn", backIn(0.5f), -0.087697506f },
        { "backOut", backOut(0.5f), 1.0876975f },
        { "bounceIn", bounceIn(0.5f), 0.234375f },
        { "bounceOut", bounceOut(0.5f), 0.765625f },
        { "powerIn", powerIn(0.5f, 2.0f), 0.25f },
        { "powerOut", powerOut(0.5f, 2.0f), 0.70710677f },
        { "cubicBezier", cubicBezier(0.0f, 0.25f, 0.75f, 1.0f, 0.5f), 0.5f },
        // Second-half branches at exactly the split point.
        { "quadraticInOut(0.5)", quadraticInOut(0.5f), 0.5f },
        { "cubicInOut(0.5)", cubicInOut(0.5f), 0.5f },
        { "bounceInOut(0.5)", bounceInOut(0.5f), 0.5f },
    };
    // The in-out curves are checked at 0.25, inside their first half, since 0.5 lands on the
    // split.
    const Case atQuarter[] = {
        { "sineInOut", sineInOut(0.25f), 0.14644662f },
        { "quadraticInOut", quadraticInOut(0.25f), 0.125f },
        { "cubicInOut", cubicInOut(0.25f), 0.0625f },
        { "quarticInOut", quarticInOut(0.25f), 0.03125f },
        { "quinticInOut", quinticInOut(0.25f), 0.015625f },
        { "exponentialInOut", exponentialInOut(0.25f), 0.015625f },
        { "circleInOut", circleInOut(0.25f), 0.066987298f },
        { "backInOut", backInOut(0.25f), -0.099681839f },
        { "bounceInOut", bounceInOut(0.25f), 0.1171875f },
        { "powerInOut", powerInOut(0.25f, 2.0f), 0.125f },
    };
    for (const Case& c : atHalf)
        EXPECT_FLOAT_EQ(c.value, c.expected) << c.name << " at 0.5";
    for (const Case& c : atQuarter)
        EXPECT_FLOAT_EQ(c.value, c.expected) << c.name << " at 0.25";
}

TEST(TweenCurves, EndpointsAreExactWhereTheCurvesPinThem)
{
    using namespace easing;
    EXPECT_EQ(exponentialIn(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(exponentialIn(1.0f), 0.999f);
    EXPECT_EQ(exponentialOut(1.0f), 1.0f);
    EXPECT_EQ(exponentialOut(0.0f), 0.0f);
    // These ends are exact powers of two in float, so exact equality holds.
    EXPECT_EQ(exponentialInOut(0.0f), 0.00048828125f);
    EXPECT_EQ(exponentialInOut(1.0f), 0.99951171875f);

    // Periods of zero, below one and above one all keep the 0 and 1 endpoints exact, because the
    // curves return those times unchanged.
    for (float period : { 0.0f, 0.3f, 1.7f }) {
        SCOPED_TRACE(period);
        EXPECT_EQ(elasticIn(0.0f, period), 0.0f);
        EXPECT_EQ(elasticIn(1.0f, period), 1.0f);
        EXPECT_EQ(elasticOut(0.0f, period), 0.0f);
        EXPECT_EQ(elasticOut(1.0f, period), 1.0f);
        EXPECT_EQ(elasticInOut(0.0f, period), 0.0f);
        EXPECT_EQ(elasticInOut(1.0f, period), 1.0f);
    }
    // Only the in-out curve replaces a zero period.
    for (float t : { 0.1f, 0.3f, 0.6f, 0.9f })
        EXPECT_EQ(elasticInOut(t, 0.0f), elasticInOut(t, 0.45000002f)) << t;

    EXPECT_EQ(bounceOut(0.0f), 0.0f);
    EXPECT_EQ(bounceOut(1.0f), 1.0f);
    EXPECT_EQ(bounceIn(0.0f), 0.0f);
    EXPECT_EQ(bounceIn(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(backIn(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(backOut(0.0f), 0.0f);

    // Samples backIn at 10001 evenly spaced times. Its dip below zero, near t ≈ 0.42, must come
    // within 1e-6 of -0.1000041.
    float minimum = 1.0f;
    for (int i = 0; i <= 10000; ++i)
        minimum = std::fmin(minimum, backIn(static_cast<float>(i) / 10000.0f));
    EXPECT_NEAR(minimum, -0.1000041f, 1e-6);

    for (float t : { 0.0f, 0.2f, 0.5f, 0.8f, 1.0f }) {
        // An exponent of 1 makes each power curve the identity, so every in, out and in-out form
        // returns t.
        EXPECT_FLOAT_EQ(powerIn(t, 1.0f), t);
        EXPECT_FLOAT_EQ(powerOut(t, 1.0f), t);
        EXPECT_FLOAT_EQ(powerInOut(t, 1.0f), t);
    }
    // End values 0 and 1 fix the ends whatever the control values, even ones outside [0, 1].
    for (float b : { -2.0f, 0.4f, 3.0f }) {
        EXPECT_EQ(cubicBezier(0.0f, b, -b, 1.0f, 0.0f), 0.0f);
        EXPECT_EQ(cubicBezier(0.0f, b, -b, 1.0f, 1.0f), 1.0f);
    }
}

} // namespace
} // namespace calyx
