#pragma once

namespace calyx {

// A 3D point or vector of floats.
class Vec3 {
public:
    float x;
    float y;
    float z;

    constexpr Vec3()
        : x(0.0f)
        , y(0.0f)
        , z(0.0f)
    {
    }
    constexpr Vec3(float xx, float yy, float zz)
        : x(xx)
        , y(yy)
        , z(zz)
    {
    }
    constexpr Vec3(const Vec3&) = default;
    constexpr Vec3& operator=(const Vec3&) = default;

    void add(const Vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void subtract(const Vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    // dst = p - q; dst may be p or q.
    static void subtract(const Vec3& p, const Vec3& q, Vec3* dst);

    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    // dst = p x q; dst may be p or q.
    static void cross(const Vec3& p, const Vec3& q, Vec3* dst);

    float length() const;

    // Scales to length 1. A vector of length exactly 1 and a vector shorter than
    // 2e-37 (the zero vector) are left as they are.
    void normalize();
};

} // namespace calyx
