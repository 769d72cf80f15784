#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Vec2.h"

namespace calyx {

// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// Default-constructed it is the identity.
struct AffineTransform {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

AffineTransform affineTransformMake(float a, float b, float c, float d, float tx, float ty);

// Each coordinate is summed in double precision and rounded to float once.
Vec2 pointApplyAffineTransform(const Vec2& point, const AffineTransform& t);

// The axis-aligned bounding box of the rectangle's four transformed corners.
Rect rectApplyAffineTransform(const Rect& rect, const AffineTransform& t);
// The same through a 4x4 matrix, the corners taken at z = 0.
Rect rectApplyTransform(const Rect& rect, const Mat4& transform);

// t followed by a translation by (x, y) in t's own coordinates.
AffineTransform affineTransformTranslate(const AffineTransform& t, float x, float y);
// t followed by a rotation by angle radians in t's own coordinates.
AffineTransform affineTransformRotate(const AffineTransform& t, float angle);
// t1 followed by t2.
AffineTransform affineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// The inverse of t. A transform whose determinant is zero has none: the
// answer then holds infinities or NaN, and callers that may meet such a
// transform check the determinant first.
AffineTransform affineTransformInvert(const AffineTransform& t);

// The 4x4 form of t (z passes through unchanged).
void affineToMat4(const AffineTransform& t, Mat4* dst);
// The 2D part of m; the rest of m is ignored.
void mat4ToAffine(const Mat4& m, AffineTransform* dst);

} // namespace calyx
