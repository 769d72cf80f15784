#include "script/manual/PointMathNatives.h"

#include "engine/math/Vec2.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <algorithm>
#include <cmath>

using calyx::Vec2;

namespace {

// One operand: a point, or (for pMult) a number.
enum class Operand { Point, Number };

// Reads every operand in order, even after a failure (reading a point may run
// script getters, and all of them run whatever came before). Answers false
// after raising the count error or reporting the conversion failure.
template <size_t N>
bool readOperands(JSContext* cx, const JS::CallArgs& args, const char* native, const Operand (&kinds)[N],
    Vec2 (&points)[N], float (&numbers)[N])
{
    if (args.length() != N)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", static_cast<int>(args.length()),
            static_cast<int>(N));
    bool ok = true;
    for (size_t i = 0; i < N; ++i) {
        points[i] = Vec2(0.0f, 0.0f);
        numbers[i] = 0.0f;
        if (kinds[i] == Operand::Point) {
            ok &= jsval_to_ccpoint(cx, args[i], &points[i]);
        } else {
            double value = 0.0;
            ok &= JS::ToNumber(cx, args[i], &value);
            numbers[i] = static_cast<float>(value);
        }
    }
    if (!ok)
        return JSB_REPORT_FAILURE(cx, native, "Error processing arguments");
    return true;
}

bool answerPoint(JSContext* cx, const JS::CallArgs& args, const Vec2& point)
{
    args.rval().set(ccpoint_to_jsval(cx, point));
    return true;
}

bool answerNumber(const JS::CallArgs& args, float number)
{
    args.rval().setDouble(static_cast<double>(number));
    return true;
}

template <class F> bool pointOp(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, F formula)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    static const Operand kinds[] = { Operand::Point };
    Vec2 p[1];
    float n[1];
    if (!readOperands(cx, args, native, kinds, p, n))
        return false;
    return formula(args, p[0]);
}

template <class F> bool pairOp(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, F formula)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    static const Operand kinds[] = { Operand::Point, Operand::Point };
    Vec2 p[2];
    float n[2];
    if (!readOperands(cx, args, native, kinds, p, n))
        return false;
    return formula(args, p[0], p[1]);
}

float clampCoordinate(float value, float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    if (value < lo)
        return lo;
    if (!(value < hi))
        return hi;
    return value;
}

} // namespace

bool js_calyx_ccpAdd(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpAdd",
        [cx](const JS::CallArgs& args, Vec2 a, Vec2 b) { return answerPoint(cx, args, Vec2(a.x + b.x, a.y + b.y)); });
}

bool js_calyx_ccpSub(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpSub",
        [cx](const JS::CallArgs& args, Vec2 a, Vec2 b) { return answerPoint(cx, args, Vec2(a.x - b.x, a.y - b.y)); });
}

bool js_calyx_ccpNeg(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pointOp(cx, argc, vp, "js_calyx_ccpNeg", [cx](const JS::CallArgs& args, Vec2 p) {
        // Sign flips, not subtraction from zero: (0, 0) becomes (-0, -0).
        return answerPoint(cx, args, Vec2(-p.x, -p.y));
    });
}

bool js_calyx_ccpMult(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    static const Operand kinds[] = { Operand::Point, Operand::Number };
    Vec2 p[2];
    float n[2];
    if (!readOperands(cx, args, "js_calyx_ccpMult", kinds, p, n))
        return false;
    return answerPoint(cx, args, Vec2(p[0].x * n[1], p[0].y * n[1]));
}

bool js_calyx_ccpMidpoint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpMidpoint", [cx](const JS::CallArgs& args, Vec2 a, Vec2 b) {
        return answerPoint(cx, args, Vec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f));
    });
}

bool js_calyx_ccpDot(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpDot",
        [](const JS::CallArgs& args, Vec2 a, Vec2 b) { return answerNumber(args, a.x * b.x + a.y * b.y); });
}

bool js_calyx_ccpCross(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpCross",
        [](const JS::CallArgs& args, Vec2 a, Vec2 b) { return answerNumber(args, a.x * b.y - a.y * b.x); });
}

bool js_calyx_ccpPerp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pointOp(cx, argc, vp, "js_calyx_ccpPerp",
        [cx](const JS::CallArgs& args, Vec2 p) { return answerPoint(cx, args, Vec2(-p.y, p.x)); });
}

bool js_calyx_ccpRPerp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pointOp(cx, argc, vp, "js_calyx_ccpRPerp",
        [cx](const JS::CallArgs& args, Vec2 p) { return answerPoint(cx, args, Vec2(p.y, -p.x)); });
}

bool js_calyx_ccpProject(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpProject", [cx](const JS::CallArgs& args, Vec2 a, Vec2 b) {
        // Onto (0, 0) the share is 0/0: NaN coordinates, as scripts expect.
        const float share = (a.x * b.x + a.y * b.y) / (b.x * b.x + b.y * b.y);
        return answerPoint(cx, args, Vec2(b.x * share, b.y * share));
    });
}

bool js_calyx_ccpRotate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpRotate", [cx](const JS::CallArgs& args, Vec2 a, Vec2 b) {
        return answerPoint(cx, args, Vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x));
    });
}

bool js_calyx_ccpNormalize(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() != 1)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", static_cast<int>(args.length()), 1);
    Vec2 p(0.0f, 0.0f);
    if (!jsval_to_vec2(cx, args[0], &p))
        return JSB_REPORT_FAILURE(cx, "js_calyx_ccpNormalize", "Error processing arguments");
    p.normalize();
    return answerPoint(cx, args, p);
}

bool js_calyx_ccpClamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    static const Operand kinds[] = { Operand::Point, Operand::Point, Operand::Point };
    Vec2 p[3];
    float n[3];
    if (!readOperands(cx, args, "js_calyx_ccpClamp", kinds, p, n))
        return false;
    return answerPoint(
        cx, args, Vec2(clampCoordinate(p[0].x, p[1].x, p[2].x), clampCoordinate(p[0].y, p[1].y, p[2].y)));
}

bool js_calyx_ccpLengthSQ(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pointOp(cx, argc, vp, "js_calyx_ccpLengthSQ",
        [](const JS::CallArgs& args, Vec2 p) { return answerNumber(args, p.x * p.x + p.y * p.y); });
}

bool js_calyx_ccpLength(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pointOp(cx, argc, vp, "js_calyx_ccpLength",
        [](const JS::CallArgs& args, Vec2 p) { return answerNumber(args, std::sqrt(p.x * p.x + p.y * p.y)); });
}

bool js_calyx_ccpDistanceSQ(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpDistanceSQ", [](const JS::CallArgs& args, Vec2 a, Vec2 b) {
        const Vec2 d(a.x - b.x, a.y - b.y);
        return answerNumber(args, d.x * d.x + d.y * d.y);
    });
}

bool js_calyx_ccpDistance(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return pairOp(cx, argc, vp, "js_calyx_ccpDistance", [](const JS::CallArgs& args, Vec2 a, Vec2 b) {
        const Vec2 d(a.x - b.x, a.y - b.y);
        return answerNumber(args, std::sqrt(d.x * d.x + d.y * d.y));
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
    jsb_define_natives(cx, cc, rows, kJsbStaticFunctionFlags);
}
