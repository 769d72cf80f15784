/*
 * Checks Mat4 and two MathKernels helpers against plain reference code. Multiplication must match
 * a float reference bit for bit, including every way the destination can alias an operand.
 * Transforms and translate must match the written formulas, and determinant and inverse are
 * compared with double-precision references. Decomposition must round-trip matrices built from
 * known scale, rotation and translation. Matrices are column-major: element (row, col) is
 * m[col*4+row], as every reference here indexes them. Fixed seeds make each run repeat the same
 * cases.
 */
#include "engine/math/Mat4.h"
#include "engine/math/MathKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace calyx {
namespace {

// Every one of the 16 entries, including the bottom row, is drawn uniformly from [−range, range).
Mat4 randomMatrix(std::mt19937& rng, float range = 10.0f)
{
    std::uniform_real_distribution<float> dist(-range, range);
    Mat4 m;
    for (float& e : m.m) {
        e = dist(rng);
    }
    return m;
}

// The plain column-major product, summed in the written order.
Mat4 referenceMultiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            // Element (row, col) is the sum over k of a(row,k)·b(k,col), accumulated in float
            // starting at k = 0. The bit-exact tests rely on this order, so changing it would
            // break them.
            float sum = a.m[row] * b.m[col * 4];
            for (int k = 1; k < 4; ++k) {
                sum = sum + a.m[k * 4 + row] * b.m[col * 4 + k];
            }
            r.m[col * 4 + row] = sum;
        }
    }
    return r;
}

// Gauss-Jordan elimination with partial pivoting in double precision.
bool referenceInverse(const Mat4& in, std::array<double, 16>& out)
{
    // The augmented matrix [M | I] is built row-major in double from the column-major input.
    double a[4][8] = {};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            a[row][col] = in.m[col * 4 + row];
        }
        a[row][4 + row] = 1.0;
    }
    for (int col = 0; col < 4; ++col) {
        // Partial pivoting chooses the row, at or below the diagonal, with the largest entry in
        // this column.
        int pivot = col;
        for (int row = col + 1; row < 4; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
                pivot = row;
            }
        }
        // A pivot below 1e-12 counts as singular, and the output array is left unwritten.
        if (std::fabs(a[pivot][col]) < 1e-12) {
            return false;
        }
        // The pivot row is swapped into place and scaled so its diagonal entry becomes 1.
        std::swap(a[pivot], a[col]);
        const double p = a[col][col];
        for (double& e : a[col]) {
            e /= p;
        }
        for (int row = 0; row < 4; ++row) {
            if (row != col) {
                const double f = a[row][col];
                for (int k = 0; k < 8; ++k) {
                    a[row][k] -= f * a[col][k];
                }
            }
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // The right half is copied back in column-major order.
            out[col * 4 + row] = a[row][4 + col];
        }
    }
    return true;
}

double referenceDeterminant(const Mat4& m)
{
    // Laplace expansion along the first row, in double.
    auto at = [&](int row, int col) { return static_cast<double>(m.m[col * 4 + row]); };
    double det = 0.0;
    for (int skip = 0; skip < 4; ++skip) {
        int cols[3];
        // These are the three columns other than skip; for skip = 1 they are {0, 2, 3}.
        for (int c = 0, n = 0; c < 4; ++c) {
            if (c != skip) {
                cols[n++] = c;
            }
        }
        // The 3×3 minor on rows 1–3 is expanded along its first row.
        const double minor = at(1, cols[0]) * (at(2, cols[1]) * at(3, cols[2]) - at(2, cols[2]) * at(3, cols[1]))
            - at(1, cols[1]) * (at(2, cols[0]) * at(3, cols[2]) - at(2, cols[2]) * at(3, cols[0]))
            + at(1, cols[2]) * (at(2, cols[0]) * at(3, cols[1]) - at(2, cols[1]) * at(3, cols[0]));
        // Cofactor signs alternate +, −, +, − along row 0.
        det += (skip % 2 == 0 ? 1.0 : -1.0) * at(0, skip) * minor;
    }
    return det;
}

void expectBitsEqual(const Mat4& actual, const Mat4& expected, const char* what)
{
    // memcmp compares bytes, so −0 against 0 fails, and a NaN matches only a NaN with the same
    // bits.
    EXPECT_EQ(std::memcmp(actual.m, expected.m, sizeof(actual.m)), 0) << what;
}

TEST(Mat4Test, DefaultIsIdentity)
{
    const Mat4 m;
    for (int i = 0; i < 16; ++i) {
        // i % 5 == 0 selects 0, 5, 10 and 15, the diagonal in this 16-element layout.
        EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
        EXPECT_EQ(Mat4::Identity.m[i], m.m[i]);
    }
}

TEST(Mat4Test, MultiplyMatchesReferenceBitForBitAlsoWhenTheDestinationAliases)
{
    std::mt19937 rng(42);
    for (int i = 0; i < 200; ++i) {
        const Mat4 a = randomMatrix(rng);
        const Mat4 b = randomMatrix(rng);
        const Mat4 expected = referenceMultiply(a, b);

        Mat4 out;
        // Every aliasing form must give the reference bits. A version that writes the destination
        // while still reading an operand would fail these checks.
        Mat4::multiply(a, b, &out);
        expectBitsEqual(out, expected, "separate destination");

        Mat4 first = a;
        Mat4::multiply(first, b, &first);
        expectBitsEqual(first, expected, "destination is the first operand");

        Mat4 second = b;
        Mat4::multiply(a, second, &second);
        expectBitsEqual(second, expected, "destination is the second operand");

        Mat4 self = a;
        self.multiply(b);
        expectBitsEqual(self, expected, "member form");

        Mat4 square = a;
        Mat4::multiply(square, square, &square);
        expectBitsEqual(square, referenceMultiply(a, a), "both operands and destination");
    }
}

TEST(Mat4Test, TransformsMatchTheWrittenFormulas)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-50.0f, 50.0f);
    for (int i = 0; i < 200; ++i) {
        const Mat4 m = randomMatrix(rng);
        const float* e = m.m;
        const Vec3 p(dist(rng), dist(rng), dist(rng));

        Vec3 q;
        m.transformPoint(p, &q);
        // The expected value sums left to right with an implicit w of 1, so exact equality
        // requires that same order.
        EXPECT_EQ(q.x, e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12]);
        EXPECT_EQ(q.y, e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13]);
        EXPECT_EQ(q.z, e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]);
        Vec3 inPlace = p;
        m.transformPoint(&inPlace);
        // The in-place form must give the same bytes as the two-argument form.
        EXPECT_EQ(std::memcmp(&inPlace, &q, sizeof(q)), 0);

        const Vec4 v(dist(rng), dist(rng), dist(rng), dist(rng));
        Vec4 w = v;
        m.transformVector(&w);
        EXPECT_EQ(w.x, e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w);
        EXPECT_EQ(w.y, e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w);
        EXPECT_EQ(w.z, e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w);
        EXPECT_EQ(w.w, e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w);
    }
}

TEST(Mat4Test, TransposeTranslateAndDeterminant)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 100; ++i) {
        const Mat4 m = randomMatrix(rng, 2.0f);

        Mat4 t = m;
        t.transpose();
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                // Element (row, col) of t must equal element (col, row) of m.
                EXPECT_EQ(t.m[col * 4 + row], m.m[row * 4 + col]);
            }
        }

        Mat4 moved = m;
        moved.translate(1.5f, -2.0f, 3.0f);
        Mat4 translation;
        Mat4::createTranslation(1.5f, -2.0f, 3.0f, &translation);
        // translate multiplies on the right, m × T, so the shift acts in m's own coordinates.
        expectBitsEqual(moved, referenceMultiply(m, translation), "translate");

        // The tolerance is relative: 1e-4·(1 + |det|).
        EXPECT_NEAR(m.determinant(), referenceDeterminant(m), 1e-4 * (1.0 + std::fabs(referenceDeterminant(m))));
    }
}

TEST(Mat4Test, TranslateMatchesTheFullProductForSpecialValues)
{
    // Signed zeros, infinities, NaN and denormals, in the matrix and in the
    // amounts: the shortcut must keep every bit the full product gives.
    const float specials[]
        = { 0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-40f, 3.4e38f, std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 16.0f, -123.25f };
    // Twelve special values, any of which may land in any matrix entry or translation amount.
    const int count = static_cast<int>(sizeof specials / sizeof specials[0]);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, count - 1);
    for (int i = 0; i < 500; ++i) {
        Mat4 m;
        for (float& e : m.m)
            e = specials[pick(rng)];
        const float x = specials[pick(rng)];
        const float y = specials[pick(rng)];
        const float z = specials[pick(rng)];
        Mat4 moved = m;
        moved.translate(x, y, z);
        Mat4 translation;
        Mat4::createTranslation(x, y, z, &translation);
        // Which NaN a sum of two NaNs gives depends on the order the
        // compiler puts the operands in; any NaN is the same answer here.
        const Mat4 expected = referenceMultiply(m, translation);
        for (int k = 0; k < 16; ++k) {
            if (std::isnan(expected.m[k]))
                EXPECT_TRUE(std::isnan(moved.m[k])) << "element " << k;
            else
                EXPECT_EQ(std::memcmp(&moved.m[k], &expected.m[k], sizeof(float)), 0) << "element " << k;
        }
    }
}

TEST(Mat4Test, InverseMatchesReferenceOnWellConditionedMatrices)
{
    std::mt19937 rng(2024);
    for (int i = 0; i < 200; ++i) {
        Mat4 m = randomMatrix(rng, 1.0f);
        for (int d = 0; d < 4; ++d) {
            // Adding ±4 to m[0], m[5], m[10] and m[15] makes each diagonal entry at least 3 in
            // magnitude. With all other entries in [−1, 1), this keeps the matrices far from
            // singular.
            m.m[d * 5] += (d % 2 ? -4.0f : 4.0f);
        }
        std::array<double, 16> expected;
        ASSERT_TRUE(referenceInverse(m, expected));

        Mat4 inv = m;
        ASSERT_TRUE(inv.inverse());
        for (int k = 0; k < 16; ++k) {
            // The float inverse is compared with the double reference to within 1e-5 per element.
            EXPECT_NEAR(inv.m[k], expected[k], 1e-5) << "element " << k;
        }
        // getInversed on an unchanged copy must give the same bits as inverting in place.
        expectBitsEqual(m.getInversed(), inv, "getInversed");
    }
}

TEST(Mat4Test, SingularMatricesAreNotInverted)
{
    Mat4 zero;
    std::memset(zero.m, 0, sizeof(zero.m));
    Mat4 z = zero;
    // A failed inverse leaves the matrix as it was, and getInversed then returns that unchanged
    // copy.
    EXPECT_FALSE(z.inverse());
    expectBitsEqual(z, zero, "zero stays zero");
    expectBitsEqual(zero.getInversed(), zero, "getInversed of zero");

    // Two equal columns.
    Mat4 rankThree;
    // Column 1 becomes (1, 0, 0, 0), which equals column 0, so the determinant is 0.
    rankThree.m[4] = 1.0f;
    rankThree.m[5] = 0.0f;
    const Mat4 before = rankThree;
    EXPECT_FALSE(rankThree.inverse());
    expectBitsEqual(rankThree, before, "rank three unchanged");

    Mat4 broken;
    // A NaN at m[3] (row 3, column 0) must also make inversion fail and leave every byte
    // untouched.
    broken.m[3] = std::nanf("");
    const Mat4 brokenBefore = broken;
    EXPECT_FALSE(broken.inverse());
    EXPECT_EQ(std::memcmp(broken.m, brokenBefore.m, sizeof(broken.m)), 0);
}

// The rotation matrix of a unit quaternion, column-major.
Mat4 rotationOf(const Quaternion& q)
{
    Mat4 r;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The standard rotation matrix of a unit quaternion. m[1] is row 1, column 0, and the
    // untouched w row and column stay as in the identity.
    r.m[0] = 1 - 2 * (y * y + z * z);
    r.m[1] = 2 * (x * y + z * w);
    r.m[2] = 2 * (x * z - y * w);
    r.m[4] = 2 * (x * y - z * w);
    r.m[5] = 1 - 2 * (x * x + z * z);
    r.m[6] = 2 * (y * z + x * w);
    r.m[8] = 2 * (x * z + y * w);
    r.m[9] = 2 * (y * z - x * w);
    r.m[10] = 1 - 2 * (x * x + y * y);
    return r;
}

Mat4 composeTRS(const Vec3& t, const Quaternion& q, const Vec3& s)
{
    Mat4 m = rotationOf(q);
    for (int row = 0; row < 3; ++row) {
        // Column j is scaled by the matching component of s, so the result is R·S with translation
        // placed in m[12..14].
        m.m[row] *= s.x;
        m.m[4 + row] *= s.y;
        m.m[8 + row] *= s.z;
    }
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
    return m;
}

void expectSameRotation(const Quaternion& actual, const Quaternion& expected, const char* what)
{
    // q and -q are the same rotation.
    const float sign
        = (actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w) < 0 ? -1.0f
                                                                                                              : 1.0f;
    EXPECT_NEAR(actual.x * sign, expected.x, 2e-4f) << what;
    EXPECT_NEAR(actual.y * sign, expected.y, 2e-4f) << what;
    EXPECT_NEAR(actual.z * sign, expected.z, 2e-4f) << what;
    EXPECT_NEAR(actual.w * sign, expected.w, 2e-4f) << what;
}

TEST(Mat4Test, DecomposeRecoversScaleRotationAndTranslation)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> scaleDist(0.2f, 5.0f);
    std::uniform_real_distribution<float> moveDist(-100.0f, 100.0f);

    std::vector<Quaternion> rotations;
    for (int i = 0; i < 200; ++i) {
        Quaternion q;
        // Normalising four independent Gaussians gives a unit quaternion with a uniformly spread
        // direction.
        q.x = gauss(rng);
        q.y = gauss(rng);
        q.z = gauss(rng);
        q.w = gauss(rng);
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q.x /= n;
        q.y /= n;
        q.z /= n;
        q.w /= n;
        rotations.push_back(q);
    }
    // Half turns about each axis: the trace is zero and the other branches decide.
    for (int axis = 0; axis < 3; ++axis) {
        // The quaternion has w = 0 and one unit axis component.
        Quaternion q;
        q.w = 0.0f;
        (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = 1.0f;
        rotations.push_back(q);
    }

    for (const Quaternion& q : rotations) {
        const Vec3 s(scaleDist(rng), scaleDist(rng), scaleDist(rng));
        const Vec3 t(moveDist(rng), moveDist(rng), moveDist(rng));
        const Mat4 m = composeTRS(t, q, s);

        Vec3 scale, translation;
        Quaternion rotation;
        ASSERT_TRUE(m.decompose(&scale, &rotation, &translation));
        // Translation is only copied out, so it must be exact; scale gets a tolerance relative to
        // its size.
        EXPECT_EQ(translation.x, t.x);
        EXPECT_EQ(translation.y, t.y);
        EXPECT_EQ(translation.z, t.z);
        EXPECT_NEAR(scale.x, s.x, 1e-4f * s.x);
        EXPECT_NEAR(scale.y, s.y, 1e-4f * s.y);
        EXPECT_NEAR(scale.z, s.z, 1e-4f * s.z);
        expectSameRotation(rotation, q, "decompose");

        Quaternion only;
        ASSERT_TRUE(m.getRotation(&only));
        // getRotation and createFromRotationMatrix must give exactly the bytes that decompose
        // gave.
        EXPECT_EQ(std::memcmp(&only, &rotation, sizeof(only)), 0);
        Quaternion viaQuaternion;
        Quaternion::createFromRotationMatrix(m, &viaQuaternion);
        EXPECT_EQ(std::memcmp(&viaQuaternion, &rotation, sizeof(only)), 0);
    }
}

TEST(Mat4Test, DecomposeOfMirroredAndDegenerateMatrices)
{
    Mat4 mirrored;
    mirrored.m[0] = 2.0f;
    mirrored.m[5] = 3.0f;
    mirrored.m[10] = -4.0f;
    Vec3 scale;
    Quaternion rotation;
    ASSERT_TRUE(mirrored.decompose(&scale, &rotation, nullptr));
    // The negative determinant shows up as a negative z scale with the identity rotation, not as a
    // half turn.
    EXPECT_EQ(scale.x, 2.0f);
    EXPECT_EQ(scale.y, 3.0f);
    EXPECT_EQ(scale.z, -4.0f);
    expectSameRotation(rotation, Quaternion(), "mirror keeps the identity rotation");

    Mat4 flat;
    // Zeroing m[5] collapses the y axis; m[13] sets a y translation of 7.
    flat.m[5] = 0.0f;
    flat.m[13] = 7.0f;
    Quaternion untouched;
    untouched.x = 9.0f;
    Vec3 translation;
    // decompose fails and leaves the rotation untouched, yet it has already written scale.y = 0
    // and translation.y = 7.
    EXPECT_FALSE(flat.decompose(&scale, &untouched, &translation));
    EXPECT_EQ(untouched.x, 9.0f);
    EXPECT_EQ(scale.y, 0.0f);
    EXPECT_EQ(translation.y, 7.0f);
    // Without a rotation to compute the degenerate axis is no failure.
    EXPECT_TRUE(flat.decompose(&scale, nullptr, nullptr));
    EXPECT_TRUE(flat.decompose(nullptr, nullptr, nullptr));
}

TEST(Mat4Test, PerspectiveBuilder)
{
    Mat4 p;
    Mat4::createPerspective(60.0f, 1.5f, 10.0f, 1000.0f, &p);
    // 0.017453292 converts degrees to radians; the half angle is 30°.
    const float theta = 60.0f * 0.017453292f * 0.5f;
    const float factor = 1.0f / std::tan(theta);
    // Here f is 1/(far − near) = 1/990.
    const float f = 1.0f / (1000.0f - 10.0f);
    Mat4 expected;
    std::memset(expected.m, 0, sizeof(expected.m));
    // m[0] is the cotangent factor divided by the aspect ratio of 1.5.
    expected.m[0] = (1.0f / 1.5f) * factor;
    expected.m[5] = factor;
    expected.m[10] = -(10.0f + 1000.0f) * f;
    // m[11] = −1 makes the output w equal to −z.
    expected.m[11] = -1.0f;
    expected.m[14] = -2.0f * 1000.0f * 10.0f * f;
    // Within a rounding step: the test's constants may be folded at compile time.
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(p.m[i], expected.m[i]) << "element " << i;
    }

    // A point on the near plane lands at depth -1, one on the far plane at +1.
    Vec4 nearPoint(0, 0, -10.0f, 1.0f);
    p.transformVector(&nearPoint);
    // Traced for z = −10: z' = (−1010·−10 − 20000)/990 = −10 and w' = 10, giving −1. At z = −1000,
    // z' = 1000 and w' = 1000, giving +1.
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
    Vec4 farPoint(0, 0, -1000.0f, 1.0f);
    p.transformVector(&farPoint);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);

    // Fields of view of 0°, 180° and 360° give half angles whose tangent is zero or unbounded. The
    // builder must then leave every byte of the destination as it was, including the stray m[7].
    for (float fov : { 0.0f, 180.0f, 360.0f }) {
        Mat4 untouched;
        untouched.m[7] = 123.0f;
        const Mat4 before = untouched;
        Mat4::createPerspective(fov, 1.5f, 10.0f, 1000.0f, &untouched);
        expectBitsEqual(untouched, before, "degenerate field of view");
    }
}

TEST(Mat4Test, OrthographicRotationAndLookAtBuilders)
{
    Mat4 o;
    // A stray m[3] checks that the builder rewrites every element, not only the non-zero ones.
    o.m[3] = 5.0f;
    Mat4::createOrthographicOffCenter(0.0f, 960.0f, 0.0f, 640.0f, -1024.0f, 1024.0f, &o);
    Vec3 corner(960.0f, 640.0f, 1024.0f);
    o.transformPoint(&corner);
    // The corner (960, 640, 1024) maps to (1, 1, −1): z is flipped, so the far side of the box
    // lands at −1.
    EXPECT_FLOAT_EQ(corner.x, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    EXPECT_FLOAT_EQ(corner.z, -1.0f);
    EXPECT_EQ(o.m[3], 0.0f);
    EXPECT_EQ(o.m[15], 1.0f);
    // m[12] is (l + r)/(l − r) = −1, compared with the same expression.
    EXPECT_EQ(o.m[12], (0.0f + 960.0f) / (0.0f - 960.0f));

    const float quarter = std::numbers::pi_v<float> / 2;
    Mat4 rx;
    Mat4::createRotationX(quarter, &rx);
    Vec3 y(0, 1, 0);
    rx.transformPoint(&y);
    // A quarter turn about X carries +Y to +Z, and about Y it carries +Z to +X: both are
    // counter-clockwise in a right-handed frame.
    EXPECT_NEAR(y.z, 1.0f, 1e-6f);
    Mat4 ry;
    Mat4::createRotationY(quarter, &ry);
    Vec3 z(0, 0, 1);
    ry.transformPoint(&z);
    EXPECT_NEAR(z.x, 1.0f, 1e-6f);

    // The view puts the eye at the origin looking down -Z with up along +Y.
    const Vec3 eye(480.0f, 320.0f, 554.0f);
    Mat4 view;
    // The up vector has length 5, not 1, so a correct result depends on the builder normalising
    // it.
    Mat4::createLookAt(eye, Vec3(480.0f, 320.0f, 0.0f), Vec3(0.0f, 5.0f, 0.0f), &view);
    Vec3 e = eye;
    view.transformPoint(&e);
    EXPECT_NEAR(e.x, 0.0f, 1e-3f);
    EXPECT_NEAR(e.y, 0.0f, 1e-3f);
    EXPECT_NEAR(e.z, 0.0f, 1e-3f);
    Vec3 target(480.0f, 330.0f, 0.0f);
    view.transformPoint(&target);
    EXPECT_NEAR(target.x, 0.0f, 1e-3f);
    // A target 10 units above the look-at point and 554 units ahead of the eye must land at (0,
    // 10, −554).
    EXPECT_NEAR(target.y, 10.0f, 1e-3f);
    EXPECT_NEAR(target.z, -554.0f, 1e-3f);

    Mat4 nine;
    // The nine-float overload must give bit-identical results to the vector form.
    Mat4::createLookAt(eye.x, eye.y, eye.z, 480.0f, 320.0f, 0.0f, 0.0f, 5.0f, 0.0f, &nine);
    expectBitsEqual(nine, view, "nine-float form");
}

TEST(MathKernelsTest, CrossAndScaleMayWriteOverTheirInputs)
{
    float v[3] = { 1, 2, 3 };
    const float w[3] = { 4, 5, 6 };
    // Traced: (1,2,3)×(4,5,6) = (2·6−3·5, 3·1...
    MathKernels::crossVec3(v, w, v);
    EXPECT_EQ(v[0], -3.0f);
    EXPECT_EQ(v[1], 6.0f);
    EXPECT_EQ(v[2], -3.0f);

    Mat4 m;
    // Scaling the identity in place by 2 turns the diagonal into 2 and keeps the zeros at 0.
    MathKernels::scaleMatrix(m.m, 2.0f, m.m);
    EXPECT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.m[1], 0.0f);
}

} // namespace
} // namespace calyx
