/*
 * Builds view, projection, rotation and translation matrices into a caller's dst, applies a matrix
 * to vectors through MathKernels, and computes the determinant, inverse and a
 * scale-rotation-translation split. Builders that set only some entries start from Identity or
 * from all zeros; createPerspective alone may return without writing. decompose calls determinant
 * to detect a mirror, then turns the normalized axes into a quaternion.
 */
#include "engine/math/Mat4.h"

#include "engine/math/MathBase.h"
#include "engine/math/MathKernels.h"

#include <cmath>

namespace calyx {

const Mat4 Mat4::Identity;

namespace {

void setAllZero(Mat4* dst)
{
    for (float& e : dst->m) {
        e = 0.0f;
    }
}

} // namespace

void Mat4::createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst)
{
    Vec3 upAxis(up);
    upAxis.normalize();

    Vec3 zaxis;
    Vec3::subtract(eye, target, &zaxis);
    // zaxis points from target back to eye, so the view looks down its negative Z.
    zaxis.normalize();

    Vec3 xaxis;
    Vec3::cross(upAxis, zaxis, &xaxis);
    xaxis.normalize();

    Vec3 yaxis;
    // Recomputed from the other two so the three axes are perpendicular even when up was not
    // perpendicular to the view direction.
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    float* m = dst->m;
    m[0] = xaxis.x;
    m[1] = yaxis.x;
    m[2] = zaxis.x;
    m[3] = 0.0f;
    m[4] = xaxis.y;
    m[5] = yaxis.y;
    m[6] = zaxis.y;
    m[7] = 0.0f;
    m[8] = xaxis.z;
    m[9] = yaxis.z;
    m[10] = zaxis.z;
    m[11] = 0.0f;
    // Each axis dotted with eye and negated, so that eye itself maps to the origin.
    m[12] = -xaxis.dot(eye);
    m[13] = -yaxis.dot(eye);
    m[14] = -zaxis.dot(eye);
    m[15] = 1.0f;
}

void Mat4::createLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
    float upY, float upZ, Mat4* dst)
{
    createLookAt(Vec3(eyeX, eyeY, eyeZ), Vec3(targetX, targetY, targetZ), Vec3(upX, upY, upZ), dst);
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane, Mat4* dst)
{
    // Degrees to radians, halved: a fieldOfView of 60 gives theta of about 0.5236.
    const float theta = fieldOfView * 0.017453292f * 0.5f;
    // A tangent of 0 or infinity has no usable projection; the caller keeps
    // whatever it had.
    constexpr float halfPi = 1.57079632679489661923f;
    // The remainder of theta over a quarter turn is checked against kMathBuilderTolerance:
    // fieldOfView 180 gives theta = halfPi, a remainder near 0, and the function returns.
    if (std::fabs(std::fmod(static_cast<double>(theta), static_cast<double>(halfPi)))
        < static_cast<double>(kMathBuilderTolerance)) {
        return;
    }
    const float f = 1.0f / (zFarPlane - zNearPlane);
    const float factor = 1.0f / std::tan(theta);

    setAllZero(dst);
    dst->m[0] = (1.0f / aspectRatio) * factor;
    dst->m[5] = factor;
    // With m[11] = -1 the clip w is -z, so after the divide z = -zNearPlane lands on -1 and z =
    // -zFarPlane on +1.
    dst->m[10] = -(zNearPlane + zFarPlane) * f;
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFarPlane * zNearPlane * f;
}

void Mat4::createOrthographicOffCenter(
    float left, float right, float bottom, float top, float zNearPlane, float zFarPlane, Mat4* dst)
{
    setAllZero(dst);
    // Each axis maps its range onto -1..1: left 0 and right 100 give m[0] = 0.02 and m[12] = -1,
    // so x = 0 lands on -1 and x = 100 on +1.
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

void Mat4::createRotationX(float angle, Mat4* dst)
{
    *dst = Identity;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A positive angle turns +Y towards +Z: (0, 1, 0) becomes (0, cos, sin).
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

void Mat4::createRotationY(float angle, Mat4* dst)
{
    *dst = Identity;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A positive angle turns +Z towards +X: (0, 0, 1) becomes (sin, 0, cos).
    dst->m[0] = c;
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

void Mat4::createTranslation(float x, float y, float z, Mat4* dst)
{
    *dst = Identity;
    dst->m[12] = x;
    dst->m[13] = y;
    dst->m[14] = z;
}

void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    // Copying into v first lets dst be the very object vector is, as the in-place overload passes.
    float v[4] = { vector.x, vector.y, vector.z, vector.w };
    MathKernels::transformVec4(m, v, v);
    *dst = Vec4(v[0], v[1], v[2], v[3]);
}

void Mat4::transpose()
{
    MathKernels::transposeMatrix(m, m);
}

float Mat4::determinant() const
{
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];
    return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
}

bool Mat4::inverse()
{
    // The 2x2 minors of the first two columns (a) and of the last two (b):
    // the determinant and every cofactor are products of one of each.
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];
    const float det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    // Also refuses a NaN determinant, which would otherwise fill the matrix with NaN.
    if (!(std::fabs(det) > kMathTinyDivisor)) {
        return false;
    }

    float adj[16];
    // The adjugate, the transposed cofactors, goes into a separate array because every entry still
    // reads m; only after all are computed is m overwritten with adj / det.
    adj[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    adj[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    adj[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    adj[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;
    adj[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    adj[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    adj[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    adj[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;
    adj[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    adj[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    adj[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    adj[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;
    adj[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    adj[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    adj[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    adj[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    MathKernels::scaleMatrix(adj, 1.0f / det, m);
    return true;
}

Mat4 Mat4::getInversed() const
{
    Mat4 copy(*this);
    copy.inverse();
    return copy;
}

bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    // Translation is read straight from the last column and written even when the rotation later
    // fails.
    if (translation) {
        *translation = Vec3(m[12], m[13], m[14]);
    }
    if (!scale && !rotation) {
        return true;
    }

    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    const float scaleX = xaxis.length();
    const float scaleY = yaxis.length();
    float scaleZ = zaxis.length();
    // A mirrored matrix keeps a proper rotation by taking the flip into Z.
    if (determinant() < 0.0f) {
        scaleZ = -scaleZ;
    }
    if (scale) {
        *scale = Vec3(scaleX, scaleY, scaleZ);
    }
    if (!rotation) {
        return true;
    }
    if (scaleX < kMathTinyDivisor || scaleY < kMathTinyDivisor || std::fabs(scaleZ) < kMathTinyDivisor) {
        return false;
    }

    xaxis = Vec3(xaxis.x / scaleX, xaxis.y / scaleX, xaxis.z / scaleX);
    yaxis = Vec3(yaxis.x / scaleY, yaxis.y / scaleY, yaxis.z / scaleY);
    zaxis = Vec3(zaxis.x / scaleZ, zaxis.y / scaleZ, zaxis.z / scaleZ);

    // trace is 4w squared for a unit quaternion and s is 1/(4w): the identity gives trace 4, s =
    // 0.25, w = 1 and x = y = z = 0.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > kMathBuilderTolerance) {
        const float s = static_cast<float>(0.5 / std::sqrt(static_cast<double>(trace)));
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    } else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z) {
        const float s = static_cast<float>(0.5 / std::sqrt(static_cast<double>(1.0f + xaxis.x - yaxis.y - zaxis.z)));
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    } else if (yaxis.y > zaxis.z) {
        const float s = static_cast<float>(0.5 / std::sqrt(static_cast<double>(1.0f + yaxis.y - xaxis.x - zaxis.z)));
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    } else {
        const float s = static_cast<float>(0.5 / std::sqrt(static_cast<double>(1.0f + zaxis.z - xaxis.x - yaxis.y)));
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

} // namespace calyx
