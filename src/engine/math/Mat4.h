#pragma once

#include "engine/math/MathKernels.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"

namespace calyx {

// A 4x4 float matrix, column-major: m[0..3] is the first column and the
// translation sits in m[12], m[13], m[14]. Points are column vectors, so
// a x b applies b first.
class Mat4 {
public:
    float m[16];

    // The identity.
    constexpr Mat4()
        : m { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }
    {
    }
    constexpr Mat4(const Mat4&) = default;
    constexpr Mat4& operator=(const Mat4&) = default;

    // A view matrix looking from eye towards target with the given up direction.
    static void createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst);
    static void createLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
        float upY, float upZ, Mat4* dst);
    // A right-handed perspective projection; fieldOfView is the vertical angle
    // in degrees. When half the angle is a multiple of 90 degrees (0 or 180, say)
    // dst is not written.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane, Mat4* dst);
    static void createOrthographicOffCenter(
        float left, float right, float bottom, float top, float zNearPlane, float zFarPlane, Mat4* dst);
    // Rotations about the X and Y axes by angle radians.
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createTranslation(float x, float y, float z, Mat4* dst);

    // this = this x mat.
    void multiply(const Mat4& mat) { MathKernels::multiplyMatrix(m, mat.m, m); }
    // dst = m1 x m2; dst may be m1 or m2.
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst) { MathKernels::multiplyMatrix(m1.m, m2.m, dst->m); }
    // this = this x translation(x, y, z): the full product, so the result is
    // the same to the last bit as multiplying by createTranslation's matrix.
    void translate(float x, float y, float z) { MathKernels::translateMatrix(m, x, y, z); }

    // The point (w = 1) through the matrix, in place or into dst.
    void transformPoint(Vec3* point) const { transformPoint(*point, point); }
    void transformPoint(const Vec3& point, Vec3* dst) const
    {
        float r[3];
        MathKernels::transformVec4(m, point.x, point.y, point.z, 1.0f, r);
        *dst = Vec3(r[0], r[1], r[2]);
    }
    // The full product m x v, in place or into dst.
    void transformVector(Vec4* vector) const { transformVector(*vector, vector); }
    void transformVector(const Vec4& vector, Vec4* dst) const;

    void transpose();
    float determinant() const;
    // Inverts in place. Answers false and leaves the matrix unchanged when
    // abs(determinant) <= 2e-37.
    bool inverse();
    // An inverted copy; an unchanged copy for a singular matrix.
    Mat4 getInversed() const;

    // Splits an affine matrix into scale, rotation and translation; any of the
    // three may be null. A negative determinant shows as a negative Z scale.
    // Answers false, leaving rotation unwritten, when the rotation is asked
    // for and an axis is degenerate (scale below 2e-37).
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    bool getRotation(Quaternion* rotation) const { return decompose(nullptr, rotation, nullptr); }

    static const Mat4 Identity;
};

} // namespace calyx
