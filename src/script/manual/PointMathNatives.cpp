/*
 * Implements the script natives for 2D point arithmetic. Each native builds a Call and reads a
 * fixed operand list through readOperands, either directly or through pointOp and pairOp for one-
 * and two-point forms. It then computes in single precision and answers either a point or, through
 * answerNumber, a double. readOperands rejects any count but the exact one before converting
 * anything. jsb_register_point_math_natives puts all seventeen natives on the given object from
 * one static table.
 */
#include "script/manual/PointMathNatives.h"

#include "engine/math/Vec2.h"
#include "script/host/Binding.h"
#include "script/manual/SpecificsSupport.h"

#include <algorithm>
#include <cmath>

using calyx::Vec2;
using jsb::Call;
using jsb::Report;

namespace {

// One operand: a point, or (for pMult) a number.
enum class Operand { Point, Number };

// Reads every operand in order, even after one that failed (reading a point
// may run script getters, and all of them run whatever came before), until
// one throws. Answers false after raising the count error or reporting the
// conversion failure.
template <size_t N> bool readOperands(Call& call, const Operand (&kinds)[N], Vec2 (&points)[N], float (&numbers)[N])
{
    // Only the exact count passes: with N = 2, both one and three arguments fail here, before any
    // operand is converted.
    if (call.argc() != N)
        return call.countError(N, Report::Raised);
    bool ok = true;
    for (size_t i = 0; i < N; ++i) {
        // Both slots are zeroed for every operand, so the unused slot of each kind (the point of a
        // Number operand, the number of a Point operand) holds a defined zero.
        points[i] = Vec2(0.0f, 0.0f);
        numbers[i] = 0.0f;
        if (kinds[i] == Operand::Point)
            ok &= call.arg(i, &points[i]);
        else
            ok &= call.arg(i, &numbers[i]);
    }
    // The failure is reported once, after all conversions have run, rather than per operand.
    if (!ok)
        return call.argumentsError(Report::Logged);
    return true;
}

// Widens the float to double, so a script sees the single-precision value exactly: 0.1f arrives as
// 0.100000001490116…
bool answerNumber(Call& call, float number)
{
    return call.result(static_cast<double>(number));
}

// The formula gets the Call so it sets the result itself; its return value becomes the native's.
template <class F> bool pointOp(Call& call, F formula)
{
    static const Operand kinds[] = { Operand::Point };
    Vec2 p[1];
    float n[1];
    if (!readOperands(call, kinds, p, n))
        return false;
    return formula(call, p[0]);
}

// Same as pointOp for two points; every two-point native goes through here.
template <class F> bool pairOp(Call& call, F formula)
{
    static const Operand kinds[] = { Operand::Point, Operand::Point };
    Vec2 p[2];
    float n[2];
    if (!readOperands(call, kinds, p, n))
        return false;
    return formula(call, p[0], p[1]);
}

// The bounds may come in either order: bounds (5, 1) act as (1, 5), so 7 gives 5 and 0 gives 1.
float clampCoordinate(float value, float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    if (value < lo)
        return lo;
    // Written as a negated less-than, so a NaN value, which fails every comparison, comes back as
    // hi instead of passing through.
    if (!(value < hi))
        return hi;
    return value;
}

} // namespace

bool js_calyx_ccpAdd(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpAdd");
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) { return c.result(Vec2(a.x + b.x, a.y + b.y)); });
}

bool js_calyx_ccpSub(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpSub");
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) { return c.result(Vec2(a.x - b.x, a.y - b.y)); });
}

bool js_calyx_ccpNeg(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpNeg");
    // Sign flips, not subtraction from zero: (0, 0) becomes (-0, -0).
    return pointOp(call, [](Call& c, Vec2 p) { return c.result(Vec2(-p.x, -p.y)); });
}

// Scales the point by the number in operand 1; p[1] and n[0] are unused slots left at zero. (2,
// -3) times 1.5 gives (3, -4.5).
bool js_calyx_ccpMult(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpMult");
    static const Operand kinds[] = { Operand::Point, Operand::Number };
    Vec2 p[2];
    float n[2];
    if (!readOperands(call, kinds, p, n))
        return false;
    return call.result(Vec2(p[0].x * n[1], p[0].y * n[1]));
}

bool js_calyx_ccpMidpoint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpMidpoint");
    // Sums before halving: (1, 2) and (3, 6) give (2, 4).
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) { return c.result(Vec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f)); });
}

bool js_calyx_ccpDot(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpDot");
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) { return answerNumber(c, a.x * b.x + a.y * b.y); });
}

bool js_calyx_ccpCross(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpCross");
    // The z component of the 3D cross product: (1, 0) and (0, 1) give 1, and swapping them gives
    // -1.
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) { return answerNumber(c, a.x * b.y - a.y * b.x); });
}

bool js_calyx_ccpPerp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpPerp");
    // A quarter turn one way, the opposite of RPerp: (1, 2) becomes (-2, 1), and RPerp makes it
    // (2, -1).
    return pointOp(call, [](Call& c, Vec2 p) { return c.result(Vec2(-p.y, p.x)); });
}

bool js_calyx_ccpRPerp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpRPerp");
    return pointOp(call, [](Call& c, Vec2 p) { return c.result(Vec2(p.y, -p.x)); });
}

bool js_calyx_ccpProject(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpProject");
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) {
        // Onto (0, 0) the share is 0/0: NaN coordinates, as scripts expect.
        const float share = (a.x * b.x + a.y * b.y) / (b.x * b.x + b.y * b.y);
        // Projecting (3, 4) onto (2, 0): share = 6 / 4 = 1.5, giving (3, 0).
        return c.result(Vec2(b.x * share, b.y * share));
    });
}

bool js_calyx_ccpRotate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpRotate");
    // Multiplies the two points as complex numbers, turning a by b's angle and scaling it by b's
    // length: (2, 0) with (0, 1) gives (0, 2).
    return pairOp(
        call, [](Call& c, Vec2 a, Vec2 b) { return c.result(Vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x)); });
}

bool js_calyx_ccpNormalize(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpNormalize");
    return pointOp(call, [](Call& c, Vec2 p) {
        // p is the lambda's own copy, so normalizing in place leaves the converted argument
        // untouched.
        p.normalize();
        return c.result(p);
    });
}

bool js_calyx_ccpClamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpClamp");
    static const Operand kinds[] = { Operand::Point, Operand::Point, Operand::Point };
    Vec2 p[3];
    float n[3];
    if (!readOperands(call, kinds, p, n))
        return false;
    // Each coordinate is clamped on its own between the matching coordinates of the two bound
    // points: (7, -1) within (0, 0) and (5, 5) gives (5, 0).
    return call.result(Vec2(clampCoordinate(p[0].x, p[1].x, p[2].x), clampCoordinate(p[0].y, p[1].y, p[2].y)));
}

bool js_calyx_ccpLengthSQ(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpLengthSQ");
    return pointOp(call, [](Call& c, Vec2 p) { return answerNumber(c, p.x * p.x + p.y * p.y); });
}

bool js_calyx_ccpLength(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpLength");
    // (3, 4) gives 5; LengthSQ gives 25 for the same point, skipping the square root.
    return pointOp(call, [](Call& c, Vec2 p) { return answerNumber(c, std::sqrt(p.x * p.x + p.y * p.y)); });
}

bool js_calyx_ccpDistanceSQ(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpDistanceSQ");
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) {
        // (4, 6) and (1, 2) differ by (3, 4), giving 25 here and 5 from pDistance.
        const Vec2 d(a.x - b.x, a.y - b.y);
        return answerNumber(c, d.x * d.x + d.y * d.y);
    });
}

bool js_calyx_ccpDistance(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ccpDistance");
    return pairOp(call, [](Call& c, Vec2 a, Vec2 b) {
        const Vec2 d(a.x - b.x, a.y - b.y);
        return answerNumber(c, std::sqrt(d.x * d.x + d.y * d.y));
    });
}

void jsb_register_point_math_natives(JSContext* cx, JS::HandleObject cc)
{
    // The declared lengths are the registration's, not the required counts.
    static const JsbNativeRow rows[] = {
        { "pAdd", js_calyx_ccpAdd, 1 },
        { "pDistanceSQ", js_calyx_ccpDistanceSQ, 1 },
        { "pDistance", js_calyx_ccpDistance, 1 },
        { "pSub", js_calyx_ccpSub, 0 },
        { "pNeg", js_calyx_ccpNeg, 0 },
        { "pMult", js_calyx_ccpMult, 0 },
        { "pMidpoint", js_calyx_ccpMidpoint, 0 },
        { "pDot", js_calyx_ccpDot, 0 },
        { "pCross", js_calyx_ccpCross, 0 },
        { "pPerp", js_calyx_ccpPerp, 0 },
        { "pRPerp", js_calyx_ccpRPerp, 0 },
        { "pProject", js_calyx_ccpProject, 0 },
        { "pRotate", js_calyx_ccpRotate, 0 },
        { "pNormalize", js_calyx_ccpNormalize, 0 },
        { "pClamp", js_calyx_ccpClamp, 2 },
        { "pLengthSQ", js_calyx_ccpLengthSQ, 1 },
        { "pLength", js_calyx_ccpLength, 1 },
    };
    // All rows share one flag set; the table's order has no effect on what scripts see.
    jsb_define_natives(cx, cc, rows, kJsbStaticFunctionFlags);
}
