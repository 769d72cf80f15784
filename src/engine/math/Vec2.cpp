/*
 * Implements the out-of-line Vec2 operations: length, normalisation, approximate equality,
 * rotation about a pivot and line intersection by Cramer's rule.
 */
#include "engine/math/Vec2.h"

#include "engine/math/MathBase.h"

#include <cmath>

namespace calyx {

const Vec2 Vec2::Zero(0.0f, 0.0f);

float Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

void Vec2::normalize()
{
    float n = x * x + y * y;
    // A squared length of exactly 1 skips the square root and leaves the bits unchanged.
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    if (n < kMathTinyDivisor) {
        return;
    }
    // One division, then two multiplies; (3, 4) has n = 5 and becomes (0.6, 0.8).
    n = 1.0f / n;
    x *= n;
    y *= n;
}

Vec2 Vec2::getNormalized() const
{
    Vec2 v(*this);
    v.normalize();
    return v;
}

bool Vec2::equals(const Vec2& v) const
{
    return std::fabs(x - v.x) < kMathEpsilon && std::fabs(y - v.y) < kMathEpsilon;
}

Vec2 Vec2::rotateAround(const Vec2& pivot, float angle) const
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float dx = x - pivot.x;
    const float dy = y - pivot.y;
    return Vec2(pivot.x + (c * dx - s * dy), pivot.y + (s * dx + c * dy));
}

bool Vec2::segmentIntersection(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* s, float* t)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) {
        return false;
    }
    // This is the cross product of the two directions; for A(0,0), B(2,0), C(1,-1), D(1,1) it is
    // 4, giving s = t = 0.5 at (1, 0).
    const float denominator = (B.x - A.x) * (D.y - C.y) - (D.x - C.x) * (B.y - A.y);
    if (denominator == 0.0f) {
        return false;
    }
    if (s) {
        *s = ((D.x - C.x) * (A.y - C.y) - (D.y - C.y) * (A.x - C.x)) / denominator;
    }
    if (t) {
        *t = ((B.x - A.x) * (A.y - C.y) - (B.y - A.y) * (A.x - C.x)) / denominator;
    }
    return true;
}

} // namespace calyx
