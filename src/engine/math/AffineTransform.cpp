/*
 * Builds, composes, inverts and applies 2D affine transforms kept as six floats, and converts them
 * to and from the column-major Mat4 layout. Both rectangle functions take one path: map the four
 * corners, through pointApplyAffineTransform or Mat4::transformPoint, then take their axis-aligned
 * bounds in boundingBox.
 */
#include "engine/math/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace calyx {

AffineTransform affineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return AffineTransform { a, b, c, d, tx, ty };
}

Vec2 pointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    const double x = point.x;
    const double y = point.y;
    return Vec2(static_cast<float>(static_cast<double>(t.a) * x + static_cast<double>(t.c) * y + t.tx),
        static_cast<float>(static_cast<double>(t.b) * x + static_cast<double>(t.d) * y + t.ty));
}

namespace {

// Min and max over all four corners, since after a rotation or a flip any corner can be the
// extreme one, so corner order does not matter.
Rect boundingBox(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3)
{
    const float minX = std::min(std::min(p0.x, p1.x), std::min(p2.x, p3.x));
    const float maxX = std::max(std::max(p0.x, p1.x), std::max(p2.x, p3.x));
    const float minY = std::min(std::min(p0.y, p1.y), std::min(p2.y, p3.y));
    const float maxY = std::max(std::max(p0.y, p1.y), std::max(p2.y, p3.y));
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

Rect rectApplyAffineTransform(const Rect& rect, const AffineTransform& t)
{
    const float minX = rect.getMinX();
    const float minY = rect.getMinY();
    const float maxX = rect.getMaxX();
    const float maxY = rect.getMaxY();
    // Example: rect (0, 0, 2, 1) under a quarter turn (a = 0, b = 1, c = -1, d = 0) maps its
    // corners to (0, 0), (0, 2), (-1, 0), (-1, 2), giving Rect(-1, 0, 1, 2).
    return boundingBox(pointApplyAffineTransform(Vec2(minX, minY), t), pointApplyAffineTransform(Vec2(maxX, minY), t),
        pointApplyAffineTransform(Vec2(minX, maxY), t), pointApplyAffineTransform(Vec2(maxX, maxY), t));
}

Rect rectApplyTransform(const Rect& rect, const Mat4& transform)
{
    const float minX = rect.getMinX();
    const float minY = rect.getMinY();
    const float maxX = rect.getMaxX();
    const float maxY = rect.getMaxY();
    Vec3 corners[4]
        = { Vec3(minX, minY, 0.0f), Vec3(maxX, minY, 0.0f), Vec3(minX, maxY, 0.0f), Vec3(maxX, maxY, 0.0f) };
    for (Vec3& corner : corners) {
        // Only x and y of each result are kept; z is dropped and nothing is divided by w.
        transform.transformPoint(&corner);
    }
    return boundingBox(Vec2(corners[0].x, corners[0].y), Vec2(corners[1].x, corners[1].y),
        Vec2(corners[2].x, corners[2].y), Vec2(corners[3].x, corners[3].y));
}

AffineTransform affineTransformTranslate(const AffineTransform& t, float x, float y)
{
    // The offset is t's linear part applied to (x, y): with a = d = 2, translating by (1, 0) adds
    // 2 to tx.
    return AffineTransform { t.a, t.b, t.c, t.d, t.tx + t.a * x + t.c * y, t.ty + t.b * x + t.d * y };
}

AffineTransform affineTransformRotate(const AffineTransform& t, float angle)
{
    const float sn = std::sin(angle);
    const float cs = std::cos(angle);
    // Only the linear part turns; tx and ty stay, as the rotation is about the origin of t's own
    // coordinates.
    return AffineTransform { t.a * cs + t.c * sn, t.b * cs + t.d * sn, t.c * cs - t.a * sn, t.d * cs - t.b * sn, t.tx,
        t.ty };
}

AffineTransform affineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // Row-vector product t1 x t2, so t1's translation also passes through t2's linear part: t1
    // moving by (1, 0) then t2 scaling by 2 gives tx = 2.
    return AffineTransform { t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
        t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty };
}

AffineTransform affineTransformInvert(const AffineTransform& t)
{
    const float k = 1.0f / (t.a * t.d - t.c * t.b);
    return AffineTransform { t.d * k, -t.b * k, -t.c * k, t.a * k, k * (t.c * t.ty - t.d * t.tx),
        k * (t.b * t.tx - t.a * t.ty) };
}

void affineToMat4(const AffineTransform& t, Mat4* dst)
{
    // Cleared first so no old entry of dst survives; m[10] and m[15] are then set to 1 so z and w
    // pass through.
    for (float& e : dst->m) {
        e = 0.0f;
    }
    dst->m[0] = t.a;
    dst->m[1] = t.b;
    dst->m[4] = t.c;
    dst->m[5] = t.d;
    dst->m[12] = t.tx;
    dst->m[13] = t.ty;
    dst->m[10] = 1.0f;
    dst->m[15] = 1.0f;
}

void mat4ToAffine(const Mat4& m, AffineTransform* dst)
{
    *dst = AffineTransform { m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13] };
}

} // namespace calyx
