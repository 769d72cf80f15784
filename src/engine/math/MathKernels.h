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

// Four floats in one register; arithmetic on it is lane by lane, in the
// order written, so it gives the bits of the scalar formula in each lane.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// dst = m1 x m2 for column-major 4x4 matrices. Every input is read before dst
// is written, so dst may be m1 or m2. Each element is
// m1[row] * b0 + m1[4 + row] * b1 + m1[8 + row] * b2 + m1[12 + row] * b3
// with b the column of m2, summed left to right.
inline void multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    const Lanes a0 = loadLanes(m1);
    const Lanes a1 = loadLanes(m1 + 4);
    const Lanes a2 = loadLanes(m1 + 8);
    const Lanes a3 = loadLanes(m1 + 12);
    float b[16];
    std::memcpy(b, m2, sizeof b);
    Lanes r[4];
    for (int col = 0; col < 4; ++col)
        r[col] = a0 * b[col * 4 + 0] + a1 * b[col * 4 + 1] + a2 * b[col * 4 + 2] + a3 * b[col * 4 + 3];
    std::memcpy(dst, r, sizeof r);
}

// m = m x translation(x, y, z), with every element the same to the last bit
// as multiplyMatrix by that translation matrix gives: its terms are the same
// products in the same order, but the factors 1 and 0 are known (a product
// by 1 is its other factor exactly, for every value but a signalling NaN,
// which arithmetic never makes), so each
// product by 0 is made once per column of m instead of once per element.
inline void translateMatrix(float* m, float x, float y, float z)
{
    const Lanes a0 = loadLanes(m);
    const Lanes a1 = loadLanes(m + 4);
    const Lanes a2 = loadLanes(m + 8);
    const Lanes a3 = loadLanes(m + 12);
    // Products by 0 keep what the full product keeps: the sign of zero and
    // the NaN an infinity makes.
    const Lanes z0 = a0 * 0.0f;
    const Lanes z1 = a1 * 0.0f;
    const Lanes z2 = a2 * 0.0f;
    const Lanes z3 = a3 * 0.0f;
    Lanes r[4];
    r[0] = a0 + z1 + z2 + z3;
    r[1] = z0 + a1 + z2 + z3;
    r[2] = z0 + z1 + a2 + z3;
    r[3] = a0 * x + a1 * y + a2 * z + a3;
    std::memcpy(m, r, sizeof r);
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
    const Lanes r = loadLanes(m) * x + loadLanes(m + 4) * y + loadLanes(m + 8) * z + loadLanes(m + 12) * w;
    float out[4];
    std::memcpy(out, &r, sizeof out);
    std::memcpy(dst, out, 3 * sizeof(float));
}

// dst[0..3] = m x v; dst may be v.
inline void transformVec4(const float* m, const float* v, float* dst)
{
    const Lanes r = loadLanes(m) * v[0] + loadLanes(m + 4) * v[1] + loadLanes(m + 8) * v[2] + loadLanes(m + 12) * v[3];
    std::memcpy(dst, &r, sizeof r);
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
