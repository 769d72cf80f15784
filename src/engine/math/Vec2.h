#pragma once

namespace calyx {

// A 2D point or vector of floats.
class Vec2 {
public:
    float x;
    float y;

    constexpr Vec2()
        : x(0.0f)
        , y(0.0f)
    {
    }
    constexpr Vec2(float xx, float yy)
        : x(xx)
        , y(yy)
    {
    }
    constexpr Vec2(const Vec2&) = default;
    constexpr Vec2& operator=(const Vec2&) = default;

    void add(const Vec2& v)
    {
        x += v.x;
        y += v.y;
    }
    void subtract(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
    }
    void scale(float s)
    {
        x *= s;
        y *= s;
    }
    void negate()
    {
        x = -x;
        y = -y;
    }
    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    float length() const;

    // Scales to length 1. A vector of length exactly 1 and a vector shorter than
    // 2e-37 (the zero vector) are left as they are.
    void normalize();
    Vec2 getNormalized() const;

    // True when both components differ by less than FLT_EPSILON.
    bool equals(const Vec2& v) const;

    // This point rotated by angle radians (counter-clockwise) about pivot.
    Vec2 rotateAround(const Vec2& pivot, float angle) const;

    // Intersects the lines through A-B and C-D. False when A equals B, C equals D
    // or the lines are parallel; s and t are then left untouched. Otherwise the
    // crossing point is A + s*(B - A) = C + t*(D - C); s and t may be null. The
    // segments themselves cross only when both lie in 0..1, which the caller checks.
    static bool segmentIntersection(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* s, float* t);

    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2 operator-() const { return Vec2(-x, -y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }

    static const Vec2 Zero;
};

} // namespace calyx
