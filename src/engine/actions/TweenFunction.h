#pragma once

namespace calyx {

// The tween curves: each maps the linear progress t of an interval action (0
// at its start, 1 at its end) to eased progress. Pure single-precision
// functions without side effects; they do not clamp t, and the elastic and
// back curves leave 0..1 in the middle of the run on purpose. Any thread.
namespace easing {

float sineIn(float t);
float sineOut(float t);
float sineInOut(float t);

float quadraticIn(float t);
float quadraticOut(float t);
float quadraticInOut(float t);

float cubicIn(float t);
float cubicOut(float t);
float cubicInOut(float t);

float quarticIn(float t);
float quarticOut(float t);
float quarticInOut(float t);

float quinticIn(float t);
float quinticOut(float t);
float quinticInOut(float t);

// t raised to rate (In), to 1/rate (Out), and the doubled in-out form. The
// rate is not guarded: a rate of 0 gives 1 for In and non-finite values for
// Out, as the power function defines them.
float powerIn(float t, float rate);
float powerOut(float t, float rate);
float powerInOut(float t, float rate);

// exponentialIn is exactly 0 at t = 0 and ends at 0.999; exponentialOut is
// exactly 1 at t = 1; exponentialInOut runs from 2^-11 to 1 - 2^-11.
float exponentialIn(float t);
float exponentialOut(float t);
float exponentialInOut(float t);

float circleIn(float t);
float circleOut(float t);
float circleInOut(float t);

// Exactly t at t = 0 and t = 1, whatever the period. Only the in-out curve
// replaces a period of 0 (by 0.45000002); In and Out with a period of 0 give
// non-finite values in between, as the division defines them.
float elasticIn(float t, float period);
float elasticOut(float t, float period);
float elasticInOut(float t, float period);

float backIn(float t);
float backOut(float t);
float backInOut(float t);

float bounceIn(float t);
float bounceOut(float t);
float bounceInOut(float t);

// The cubic Bernstein polynomial with control values a, b, c, d at t (the
// control values come first, t last).
float cubicBezier(float a, float b, float c, float d, float t);

} // namespace easing
} // namespace calyx
