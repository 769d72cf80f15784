#pragma once

namespace calyx {

class Mat4;

// A rotation quaternion (x, y, z, w).
class Quaternion {
public:
    float x;
    float y;
    float z;
    float w;

    // The identity rotation (0, 0, 0, 1).
    constexpr Quaternion()
        : x(0.0f)
        , y(0.0f)
        , z(0.0f)
        , w(1.0f)
    {
    }

    // The rotation part of m (Mat4::getRotation). dst is left untouched when
    // an axis of m is degenerate.
    static void createFromRotationMatrix(const Mat4& m, Quaternion* dst);
};

} // namespace calyx
