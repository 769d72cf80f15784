#pragma once

// 2D point arithmetic for scripts, on the namespace object "cc": "pAdd",
// "pSub", "pNeg", "pMult", "pMidpoint", "pDot", "pCross", "pPerp", "pRPerp",
// "pProject", "pRotate", "pNormalize", "pClamp", "pLengthSQ", "pLength",
// "pDistanceSQ" and "pDistance".
//
// A point is any object with "x" and "y" (non-numbers go through the script's
// number conversion); all arithmetic is single precision. A point result is a
// new plain object every call; a number result is a script number.
//
// Each native takes its operands as arguments (no `this`). A wrong count
// raises the bare count error with both counts (nothing logged); an operand
// that cannot be read logs and raises the bare argument-processing text
// (jsb::Report::Logged). Main thread only.

#include "script/host/ScriptEngineHeaders.h"

bool js_calyx_ccpAdd(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpSub(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpNeg(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpMult(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpMidpoint(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpDot(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpCross(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpPerp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpRPerp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpProject(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpRotate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpNormalize(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpClamp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpLengthSQ(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpLength(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpDistanceSQ(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ccpDistance(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the seventeen functions on `cc` (read-only, permanent, not
// enumerable), with the declared lengths the registration table fixes.
void jsb_register_point_math_natives(JSContext* cx, JS::HandleObject cc);
