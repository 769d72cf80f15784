#pragma once

#include <cstring>

// The float-array kernels beneath Mat4 and Vec3. Plain scalar code laid out so
// the compiler can vectorise it; every sum is taken in the same order as the
// written formula, so vectorised and scalar builds give the same bits (the
// build forbids contracting into fused multiply-adds).
namespace calyx::MathKernels {

// dst = m * scalar, element-wise over 16 floats; dst may be m.
inline void scaleMatrix(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i) {
        dst[i] = m[i] * scalar;
    }
}

// dst = m1 x m2 for column-major 4x4 matrices. Every input is read before dst
// is written, so dst may be m1 or m2.
inline void multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    float a[16];
    float b[16];
    float r[16];
    std::memcpy(a, m1, sizeof(a));
    std::memcpy(b, m2, sizeof(b));
    for (int col = 0; col < 4; ++col) {
        const float b0 = b[col * 4 + 0];
        const float b1 = b[col * 4 + 1];
        const float b2 = b[col * 4 + 2];
        const float b3 = b[col * 4 + 3];
        for (int row = 0; row < 4; ++row) {
            r[col * 4 + row] = a[row] * b0 + a[4 + row] * b1 + a[8 + row] * b2 + a[12 + row] * b3;
        }
    }
    std::memcpy(dst, r, sizeof(r));
}

// dst = transpose of m; dst may be m.
inline void transposeMatrix(const float* m, float* dst)
{
    float r[16];
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            r[row * 4 + col] = m[col * 4 + row];
        }
    }
    std::memcpy(dst, r, sizeof(r));
}

// dst[0..2] = the first three components of m x (x, y, z, w).
inline void transformVec4(const float* m, float x, float y, float z, float w, float* dst)
{
    float r[3];
    for (int row = 0; row < 3; ++row) {
        r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
    }
    std::memcpy(dst, r, sizeof(r));
}

// dst[0..3] = m x v; dst may be v.
inline void transformVec4(const float* m, const float* v, float* dst)
{
    const float x = v[0];
    const float y = v[1];
    const float z = v[2];
    const float w = v[3];
    float r[4];
    for (int row = 0; row < 4; ++row) {
        r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
    }
    std::memcpy(dst, r, sizeof(r));
}

// dst = v1 x v2 (3 floats each); dst may be v1 or v2.
inline void crossVec3(const float* v1, const float* v2, float* dst)
{
    const float x = v1[1] * v2[2] - v1[2] * v2[1];
    const float y = v1[2] * v2[0] - v1[0] * v2[2];
    const float z = v1[0] * v2[1] - v1[1] * v2[0];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

} // namespace calyx::MathKernels
