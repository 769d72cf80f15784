/*
 * Implements the easing curves declared in the header. Each is a standalone float function of the
 * progress t, sharing only the constants below. Most in-out forms double t and split at the
 * midpoint: the first half runs the in curve over 0..1 and scales it by a half, and the second
 * half runs a shifted out curve that ends at 1. The two halves meet at 0.5, as in quadraticInOut,
 * where u = 1 gives 0.5 from either branch.
 */
#include "engine/actions/TweenFunction.h"

#include <cmath>

namespace calyx {
namespace easing {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = kPi * 2.0f;
constexpr float kBackOvershoot = 1.70158f;

} // namespace

// Computes 1 - cos(t·π/2), which is 0 at t = 0 and rises slowly at first.
float sineIn(float t)
{
    return -1.0f * std::cos(t * kHalfPi) + 1.0f;
}

float sineOut(float t)
{
    return std::sin(t * kHalfPi);
}

float sineInOut(float t)
{
    return -0.5f * (std::cos(kPi * t) - 1.0f);
}

float quadraticIn(float t)
{
    return t * t;
}

float quadraticOut(float t)
{
    // Equal to 2t - t²; for example, t = 0.5 gives 0.75.
    return -t * (t - 2.0f);
}

float quadraticInOut(float t)
{
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * u * u;
    float v = u - 1.0f;
    // With v = u - 1 running over 0..1, this gives 0.5 + 0.5(2v - v²). At t = 1, u = 2 and v = 1,
    // so -0.5(-1 - 1) = 1.
    return -0.5f * (v * (v - 2.0f) - 1.0f);
}

float cubicIn(float t)
{
    return t * t * t;
}

float cubicOut(float t)
{
    // Mirrors cubicIn about the end point; for example, t = 0.5 gives -0.125 + 1 = 0.875.
    float v = t - 1.0f;
    return v * v * v + 1.0f;
}

float cubicInOut(float t)
{
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * u * u * u;
    float v = u - 2.0f;
    return 0.5f * (v * v * v + 2.0f);
}

float quarticIn(float t)
{
    return t * t * t * t;
}

float quarticOut(float t)
{
    float v = t - 1.0f;
    return -(v * v * v * v - 1.0f);
}

float quarticInOut(float t)
{
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * u * u * u * u;
    float v = u - 2.0f;
    return -0.5f * (v * v * v * v - 2.0f);
}

float quinticIn(float t)
{
    return t * t * t * t * t;
}

float quinticOut(float t)
{
    float v = t - 1.0f;
    return v * v * v * v * v + 1.0f;
}

float quinticInOut(float t)
{
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * u * u * u * u * u;
    float v = u - 2.0f;
    return 0.5f * (v * v * v * v * v + 2.0f);
}

float powerIn(float t, float rate)
{
    return std::pow(t, rate);
}

// Takes the rate-th root instead of mirroring powerIn; for example, t = 0.25 with rate 2 gives
// 0.5.
float powerOut(float t, float rate)
{
    return std::pow(t, 1.0f / rate);
}

float powerInOut(float t, float rate)
{
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * std::pow(u, rate);
    // Mirrors the first half. For example, t = 0.75 with rate 2 gives u = 1.5, and 1 - 0.5·0.25 =
    // 0.875.
    return 1.0f - 0.5f * std::pow(2.0f - u, rate);
}

float exponentialIn(float t)
{
    // The 0.001 keeps the curve continuous with the exact 0 at the start; it
    // costs the exact 1 at the end, which callers have always seen as 0.999.
    return t == 0.0f ? 0.0f : std::exp2(10.0f * (t - 1.0f)) - 0.001f;
}

float exponentialOut(float t)
{
    // At t = 0 this gives -1 + 1, exactly 0, so only the end needs its own case.
    return t == 1.0f ? 1.0f : -std::exp2(-10.0f * t) + 1.0f;
}

float exponentialInOut(float t)
{
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * std::exp2(10.0f * (u - 1.0f));
    return 0.5f * (-std::exp2(-10.0f * (u - 1.0f)) + 2.0f);
}

// The in and in-out circle curves finish in double precision (the root of a
// single-precision argument); keeping that mix keeps their values bit for bit.
float circleIn(float t)
{
    float a = 1.0f - t * t;
    return static_cast<float>(-1.0 * (std::sqrt(static_cast<double>(a)) - 1.0));
}

float circleOut(float t)
{
    float v = t - 1.0f;
    return std::sqrt(1.0f - v * v);
}

float circleInOut(float t)
{
    float u = t * 2.0f;
    if (u < 1.0f) {
        float a = 1.0f - u * u;
        return static_cast<float>(-0.5 * (std::sqrt(static_cast<double>(a)) - 1.0));
    }
    float v = u - 2.0f;
    float a = 1.0f - v * v;
    return static_cast<float>(0.5 * (std::sqrt(static_cast<double>(a)) + 1.0));
}

float elasticIn(float t, float period)
{
    if (t == 0.0f || t == 1.0f)
        return t;
    // The quarter-period shift s puts the sine's phase at -π/2 when v = 0. There the sine is -1,
    // so the expression tends to 1 as t nears 1, meeting the exact value that the guard returns.
    float s = period / 4.0f;
    float v = t - 1.0f;
    return -std::exp2(10.0f * v) * std::sin((v - s) * kTwoPi / period);
}

float elasticOut(float t, float period)
{
    if (t == 0.0f || t == 1.0f)
        return t;
    float s = period / 4.0f;
    // The same shift gives 2^0·sin(-π/2) + 1 = 0 at t = 0, which matches the guard at the start.
    return std::exp2(-10.0f * t) * std::sin((t - s) * kTwoPi / period) + 1.0f;
}

float elasticInOut(float t, float period)
{
    if (t == 0.0f || t == 1.0f)
        return t;
    // Here u spans -1..1, and its sign picks the half: negative values take the in branch and
    // others take the out branch.
    float u = t * 2.0f - 1.0f;
    if (period == 0.0f)
        period = 0.3f * 1.5f;
    float s = period / 4.0f;
    if (u < 0.0f)
        return -0.5f * std::exp2(10.0f * u) * std::sin((u - s) * kTwoPi / period);
    return std::exp2(-10.0f * u) * std::sin((u - s) * kTwoPi / period) * 0.5f + 1.0f;
}

float backIn(float t)
{
    // This dips below 0 before rising. For example, t = 0.5 gives 0.25·(1.35079 - 1.70158) ≈
    // -0.088.
    return t * t * ((kBackOvershoot + 1.0f) * t - kBackOvershoot);
}

float backOut(float t)
{
    float v = t - 1.0f;
    return v * v * ((kBackOvershoot + 1.0f) * v + kBackOvershoot) + 1.0f;
}

float backInOut(float t)
{
    constexpr float overshoot = kBackOvershoot * 1.525f;
    float u = t * 2.0f;
    if (u < 1.0f)
        return (u * u * ((overshoot + 1.0f) * u - overshoot)) / 2.0f;
    float v = u - 2.0f;
    return (v * v * ((overshoot + 1.0f) * v + overshoot)) / 2.0f + 1.0f;
}

float bounceOut(float t)
{
    // Thresholds compared in double, offsets subtracted in float: this mix
    // decides which parabola a value right at a joint lands on.
    const double time = t;
    // Each piece is a parabola with the same factor. At t = 1/2.75 the first reaches 7.5625/7.5625
    // = 1, and the later pieces add smaller bounces near 1.
    if (time < 1.0 / 2.75)
        return 7.5625f * t * t;
    if (time < 2.0 / 2.75) {
        float v = t - 1.5f / 2.75f;
        return 7.5625f * v * v + 0.75f;
    }
    if (time < 2.5 / 2.75) {
        float v = t - 2.25f / 2.75f;
        return 7.5625f * v * v + 0.9375f;
    }
    float v = t - 2.625f / 2.75f;
    return 7.5625f * v * v + 0.984375f;
}

float bounceIn(float t)
{
    // Mirrors bounceOut in both time and value, so the bounces come at the start.
    return 1.0f - bounceOut(1.0f - t);
}

float bounceInOut(float t)
{
    if (t < 0.5f)
        return (1.0f - bounceOut(1.0f - t * 2.0f)) * 0.5f;
    return bounceOut(t * 2.0f - 1.0f) * 0.5f + 0.5f;
}

float cubicBezier(float a, float b, float c, float d, float t)
{
    float u = 1.0f - t;
    // For example, t = 0.5 gives (a + 3b + 3c + d)/8.
    return std::pow(u, 3.0f) * a + 3.0f * t * u * u * b + 3.0f * t * t * u * c + std::pow(t, 3.0f) * d;
}

} // namespace easing
} // namespace calyx
