/*
 * Implements Vec3's static subtract and cross, which build the result before writing dst so it may
 * alias an input, plus length and normalisation.
 */
#include "engine/math/Vec3.h"

#include "engine/math/MathBase.h"
#include "engine/math/MathKernels.h"

#include <cmath>

namespace calyx {

void Vec3::subtract(const Vec3& p, const Vec3& q, Vec3* dst)
{
    *dst = Vec3(p.x - q.x, p.y - q.y, p.z - q.z);
}

void Vec3::cross(const Vec3& p, const Vec3& q, Vec3* dst)
{
    const float a[3] = { p.x, p.y, p.z };
    const float b[3] = { q.x, q.y, q.z };
    float r[3];
    MathKernels::crossVec3(a, b, r);
    *dst = Vec3(r[0], r[1], r[2]);
}

float Vec3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    // Guards the division below, so a zero vector stays zero rather than turning to NaN.
    if (n < kMathTinyDivisor) {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

} // namespace calyx
