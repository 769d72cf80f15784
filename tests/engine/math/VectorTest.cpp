/*
 * Checks the 2D and 3D vector helpers against exact expected values: normalization of zero, unit
 * and tiny vectors, how strict equals is at FLT_EPSILON, rotation about a pivot against a formula
 * computed in floats, intersection of infinite lines and the cases it refuses, and Vec3 cross and
 * subtract when the destination is also an operand. Where a helper refuses, the tests also check
 * that output arguments still hold their sentinel values. Callers can therefore rely on outputs
 * staying untouched on failure.
 */
#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>

namespace calyx {
namespace {

TEST(Vec2Test, NormalizeKeepsZeroAndUnitVectorsAndScalesTheRest)
{
    struct Case {
        Vec2 in;
        Vec2 out;
    };
    const Case cases[] = {
        { Vec2(0, 0), Vec2(0, 0) },
        { Vec2(3, 4), Vec2(0.6f, 0.8f) },
        { Vec2(1, 0), Vec2(1, 0) },
        { Vec2(0, -2), Vec2(0, -1) },
        // Shorter than the smallest divisor: left alone rather than blown up.
        { Vec2(1e-38f, 0), Vec2(1e-38f, 0) },
    };
    // The in-place normalize and the copying getNormalized must agree bit for bit on every case.
    for (const Case& c : cases) {
        Vec2 v = c.in;
        v.normalize();
        EXPECT_FLOAT_EQ(v.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_FLOAT_EQ(v.y, c.out.y) << c.in.x << "," << c.in.y;
        const Vec2 copy = c.in.getNormalized();
        EXPECT_EQ(copy.x, v.x);
        EXPECT_EQ(copy.y, v.y);
    }
}

TEST(Vec2Test, EqualsIsStrictAtFltEpsilon)
{
    // A difference under FLT_EPSILON counts as equal, while a difference of exactly FLT_EPSILON,
    // of either sign, does not.
    EXPECT_TRUE(Vec2(1, 2).equals(Vec2(1 + FLT_EPSILON / 2, 2)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(FLT_EPSILON, 0)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(0, -FLT_EPSILON)));
}

TEST(Vec2Test, RotateAroundMatchesSinglePrecisionFormula)
{
    // The fixed seed makes the 200 random cases the same on every run.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (int i = 0; i < 200; ++i) {
        const Vec2 p(dist(rng), dist(rng));
        const Vec2 pivot(dist(rng), dist(rng));
        // The angles fall within ±10 radians, so several full turns are covered.
        const float angle = dist(rng) * 0.1f;
        const float s = sinf(angle);
        const float c = cosf(angle);
        const Vec2 r = p.rotateAround(pivot, angle);
        // EXPECT_EQ demands exact equality, so rotateAround must match this sinf/cosf expression
        // with its float operations in this order.
        EXPECT_EQ(r.x, pivot.x + (c * (p.x - pivot.x) - s * (p.y - pivot.y)));
        EXPECT_EQ(r.y, pivot.y + (s * (p.x - pivot.x) + c * (p.y - pivot.y)));
    }
    // A quarter turn is counter-clockwise.
    const Vec2 q = Vec2(2, 1).rotateAround(Vec2(1, 1), std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
}

TEST(Vec2Test, SegmentIntersection)
{
    // Sentinel values show whether a call wrote its outputs.
    float s = 42.0f;
    float t = 43.0f;
    // Crossing diagonals of the unit square meet half way along both.
    ASSERT_TRUE(Vec2::segmentIntersection(Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(1, 0), &s, &t));
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Lines, not segments: the crossing may lie beyond either end.
    ASSERT_TRUE(Vec2::segmentIntersection(Vec2(0, 0), Vec2(1, 0), Vec2(3, -1), Vec2(3, 1), &s, &t));
    // x = 3 lies three lengths of AB along the first line, and halfway from (3, -1) to (3, 1) on
    // the second.
    EXPECT_FLOAT_EQ(s, 3.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Null output pointers are accepted, and the call still reports the crossing.
    EXPECT_TRUE(Vec2::segmentIntersection(Vec2(0, 0), Vec2(1, 0), Vec2(3, -1), Vec2(3, 1), nullptr, nullptr));

    struct Case {
        const char* name;
        Vec2 a, b, c, d;
    };
    // Zero-length lines are refused like parallel ones, since neither gives a direction.
    const Case refusals[] = {
        { "parallel", Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(1, 2) },
        { "collinear", Vec2(0, 0), Vec2(1, 0), Vec2(2, 0), Vec2(3, 0) },
        { "A equals B", Vec2(5, 5), Vec2(5, 5), Vec2(0, 1), Vec2(1, 0) },
        { "C equals D", Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(2, 2) },
    };
    for (const Case& c : refusals) {
        s = 42.0f;
        t = 43.0f;
        EXPECT_FALSE(Vec2::segmentIntersection(c.a, c.b, c.c, c.d, &s, &t)) << c.name;
        EXPECT_EQ(s, 42.0f) << c.name;
        EXPECT_EQ(t, 43.0f) << c.name;
    }
}

TEST(Vec3Test, NormalizeCrossAndSubtract)
{
    Vec3 zero;
    zero.normalize();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    Vec3 v(2, 3, 6);
    v.normalize();
    EXPECT_FLOAT_EQ(v.length(), 1.0f);
    EXPECT_FLOAT_EQ(v.z, 6.0f / 7.0f);

    // The destination may be an operand.
    Vec3 p(1, 0, 0);
    // (1,0,0) × (0,1,0) = (0,0,1), even though p is read and written in the same call.
    Vec3::cross(p, Vec3(0, 1, 0), &p);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 1.0f);
    Vec3 q(1, 2, 3);
    // Here the second operand is the destination; each expected component is written out from the
    // cross-product formula.
    Vec3::cross(Vec3(4, 5, 6), q, &q);
    EXPECT_EQ(q.x, 5 * 3 - 6 * 2);
    EXPECT_EQ(q.y, 6 * 1 - 4 * 3);
    EXPECT_EQ(q.z, 4 * 2 - 5 * 1);

    Vec3 d(1, 1, 1);
    // The subtrahend is overwritten by the result, (5,7,9) − (1,1,1).
    Vec3::subtract(Vec3(5, 7, 9), d, &d);
    EXPECT_EQ(d.x, 4.0f);
    EXPECT_EQ(d.y, 6.0f);
    EXPECT_EQ(d.z, 8.0f);
}

} // namespace
} // namespace calyx
