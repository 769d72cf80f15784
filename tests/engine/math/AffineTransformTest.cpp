/*
 * Checks the 2D affine helpers against what they mean as matrices. Points are mapped in double and
 * rounded once. Concatenation must agree with the Mat4 product of the embedded transforms, and
 * translate and rotate must act as a transform concatenated before t. Inversion and rectangle
 * mapping, which gives the bounding box of the mapped corners, are also checked. Each random loop
 * uses its own fixed seed, so every run sees the same cases.
 */
#include "engine/math/AffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace calyx {
namespace {

// The four linear entries fall in [-3, 3) and the two translation entries in [-500, 500).
AffineTransform randomTransform(std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    std::uniform_real_distribution<float> moveDist(-500.0f, 500.0f);
    return affineTransformMake(dist(rng), dist(rng), dist(rng), dist(rng), moveDist(rng), moveDist(rng));
}

// Compares each of the six fields with one absolute tolerance; EXPECT keeps going, so every
// differing field is reported.
void expectNear(const AffineTransform& actual, const AffineTransform& expected, float tolerance)
{
    EXPECT_NEAR(actual.a, expected.a, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.c, expected.c, tolerance);
    EXPECT_NEAR(actual.d, expected.d, tolerance);
    EXPECT_NEAR(actual.tx, expected.tx, tolerance);
    EXPECT_NEAR(actual.ty, expected.ty, tolerance);
}

TEST(AffineTransformTest, PointsAreSummedInDoublePrecisionAndRoundedOnce)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (int i = 0; i < 500; ++i) {
        const AffineTransform t = randomTransform(rng);
        const Vec2 p(dist(rng), dist(rng));
        const Vec2 q = pointApplyAffineTransform(p, t);
        // Exact equality holds only if the implementation forms each product and sum in double and
        // converts to float once at the end.
        EXPECT_EQ(q.x, static_cast<float>(static_cast<double>(t.a) * p.x + static_cast<double>(t.c) * p.y + t.tx));
        EXPECT_EQ(q.y, static_cast<float>(static_cast<double>(t.b) * p.x + static_cast<double>(t.d) * p.y + t.ty));
    }
    // Single-precision sums would lose the 1 next to 2^25 and keep the cancellation error.
    const AffineTransform big = affineTransformMake(33554432.0f, 0.0f, 1.0f, 1.0f, -33554432.0f, 0.0f);
    // Traced: 33554432·1 + 1·1 − 33554432 is 1 in double, but in float 33554433 rounds to 33554432
    // (the spacing there is 4), leaving 0.
    EXPECT_EQ(pointApplyAffineTransform(Vec2(1.0f, 1.0f), big).x, 1.0f);
}

TEST(AffineTransformTest, ConcatAgreesWithTheMatrixProduct)
{
    std::mt19937 rng(12);
    for (int i = 0; i < 200; ++i) {
        const AffineTransform t1 = randomTransform(rng);
        const AffineTransform t2 = randomTransform(rng);
        // t1 followed by t2 is the matrix t2 x t1.
        Mat4 m1, m2, product;
        affineToMat4(t1, &m1);
        affineToMat4(t2, &m2);
        // The operand order puts m1, the transform applied first, on the right.
        Mat4::multiply(m2, m1, &product);
        AffineTransform fromMatrix;
        mat4ToAffine(product, &fromMatrix);
        expectNear(affineTransformConcat(t1, t2), fromMatrix, 1e-2f);
        // Two embedded 2D transforms must multiply without touching z: both diagonal entries below
        // stay 1 and both couplings stay 0.
        EXPECT_EQ(product.m[10], 1.0f);
        EXPECT_EQ(product.m[15], 1.0f);
        EXPECT_EQ(product.m[2], 0.0f);
        EXPECT_EQ(product.m[14], 0.0f);
    }
}

TEST(AffineTransformTest, TranslateRotateAndInvert)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> dist(-5.0f, 5.0f);
    for (int i = 0; i < 200; ++i) {
        const AffineTransform t = randomTransform(rng);
        const float x = dist(rng);
        const float y = dist(rng);
        const float angle = dist(rng);

        // Both act in t's own coordinates: applied first, then t.
        expectNear(
            affineTransformTranslate(t, x, y), affineTransformConcat(affineTransformMake(1, 0, 0, 1, x, y), t), 1e-3f);
        // (cs, sn, −sn, cs) is a counter-clockwise turn by angle, matching the quarter-turn case
        // further down.
        const float sn = std::sin(angle);
        const float cs = std::cos(angle);
        expectNear(affineTransformRotate(t, angle),
            affineTransformConcat(affineTransformMake(cs, sn, -sn, cs, 0, 0), t), 1e-4f);

        // Only transforms whose determinant is well away from zero are inverted, so the 2e-3
        // tolerance on t·inv is meaningful.
        if (std::fabs(t.a * t.d - t.b * t.c) > 0.5f) {
            const AffineTransform inv = affineTransformInvert(t);
            expectNear(affineTransformConcat(t, inv), AffineTransform(), 2e-3f);
        }
    }
    // No inverse exists: the answer is not finite, and nothing fails.
    const AffineTransform singular = affineTransformInvert(affineTransformMake(1, 2, 2, 4, 0, 0));
    // The determinant is 1·4 − 2·2 = 0.
    EXPECT_FALSE(std::isfinite(singular.a));
}

TEST(AffineTransformTest, RectanglesBecomeTheBoundingBoxOfTheirCorners)
{
    const Rect r(10, 20, 30, 40);
    const Rect moved = rectApplyAffineTransform(r, affineTransformMake(1, 0, 0, 1, 5, -5));
    EXPECT_TRUE(moved.equals(Rect(15, 15, 30, 40)));

    // A quarter turn counter-clockwise about the origin.
    const AffineTransform turn = affineTransformMake(0, 1, -1, 0, 0, 0);
    const Rect turned = rectApplyAffineTransform(r, turn);
    // Traced: (x, y) maps to (−y, x), so corners (10,20),(40,20),(10,60),(40,60) become x in [−60,
    // −20] and y in [10, 40].
    EXPECT_TRUE(turned.equals(Rect(-60, 10, 40, 30)));

    // A flip gives positive sizes all the same.
    const Rect flipped = rectApplyAffineTransform(r, affineTransformMake(-2, 0, 0, 1, 0, 0));
    // x maps to −2x, so 10 and 40 become −20 and −80, giving origin −80 and width 60.
    EXPECT_TRUE(flipped.equals(Rect(-80, 20, 60, 40)));

    Mat4 m;
    affineToMat4(turn, &m);
    // A z translation must have no effect on the 2D rectangle result.
    m.m[14] = 100.0f;
    EXPECT_TRUE(rectApplyTransform(r, m).equals(turned));
}

} // namespace
} // namespace calyx
