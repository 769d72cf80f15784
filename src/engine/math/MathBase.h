#pragma once

namespace calyx {

// Tolerances shared by the value types.
// Two floats closer than this are equal for the approximate comparisons.
constexpr float kMathEpsilon = 1.1920929e-7f;
// The smallest length or determinant the maths divides by.
constexpr float kMathTinyDivisor = 2e-37f;
// Threshold of the matrix builders (perspective angle, decomposition trace).
constexpr float kMathBuilderTolerance = 1e-6f;

} // namespace calyx
