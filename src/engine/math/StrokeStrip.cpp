#include "engine/math/StrokeStrip.h"

#include "engine/math/MathBase.h"

#include <algorithm>
#include <cmath>

namespace calyx {

namespace {

// Below this angle between the two neighbours a joint is sharp, above the
// second it is nearly straight (radians of 70 and 170 degrees).
constexpr float kSharpJoint = 1.2217305f;
constexpr float kStraightJoint = 2.9670596f;

Vec2 perpendicular(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

} // namespace

bool strokeLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* t)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y))
        return false;

    // In a frame with A at the origin and B on the positive x axis the
    // answer is where C-D meets that axis.
    const Vec2 b = B - A;
    const float length = b.length();
    // Points that differ only below the float range's resolution are the same point.
    if (length < kMathTinyDivisor)
        return false;
    const float cosine = b.x / length;
    const float sine = b.y / length;
    const Vec2 c = C - A;
    const Vec2 d = D - A;
    const Vec2 cr(c.x * cosine + c.y * sine, c.y * cosine - c.x * sine);
    const Vec2 dr(d.x * cosine + d.y * sine, d.y * cosine - d.x * sine);
    if (cr.y == dr.y)
        return false;

    if (t)
        *t = (dr.x + (cr.x - dr.x) * dr.y / (dr.y - cr.y)) / length;
    return true;
}

void buildStrokeStrip(const Vec2* points, float stroke, Vec2* vertices, unsigned int offset, unsigned int count)
{
    const unsigned int n = offset + count;
    if (n <= 1)
        return;
    const float half = stroke * 0.5f;
    const unsigned int last = n - 1;

    for (unsigned int i = offset; i < n; ++i) {
        const Vec2& p = points[i];
        Vec2 side;
        if (i == 0) {
            side = perpendicular((p - points[1]).getNormalized());
        } else if (i == last) {
            side = perpendicular((points[i - 1] - p).getNormalized());
        } else {
            const Vec2 next = (points[i + 1] - p).getNormalized();
            const Vec2 previous = (points[i - 1] - p).getNormalized();
            // Rounding can take the product of two unit vectors just past 1,
            // where acos has no answer.
            const float angle = std::acos(std::clamp(next.dot(previous), -1.0f, 1.0f));
            if (angle < kSharpJoint)
                side = perpendicular(((next + previous) * 0.5f).getNormalized());
            else if (angle < kStraightJoint)
                side = ((next + previous) * 0.5f).getNormalized();
            else
                side = perpendicular((points[i + 1] - points[i - 1]).getNormalized());
        }
        side.scale(half);
        vertices[2 * i] = p + side;
        vertices[2 * i + 1] = p - side;
    }

    // Each pair must sit on the same sides as the pair before it, or the
    // strip's quad between them folds over itself: then its diagonals do not
    // cross within the quad.
    for (unsigned int j = offset > 0 ? offset - 1 : 0; j < last; ++j) {
        const Vec2 q1 = vertices[2 * j];
        const Vec2 q2 = vertices[2 * j + 1];
        const Vec2 q3 = vertices[2 * j + 2];
        const Vec2 q4 = vertices[2 * j + 3];
        float t = 0.0f;
        if (!strokeLineIntersect(q1, q4, q2, q3, &t) || t < 0.0f || t > 1.0f) {
            vertices[2 * j + 2] = q4;
            vertices[2 * j + 3] = q3;
        }
    }
}

} // namespace calyx
