#pragma once

// Hand-written action natives: the factories and initialisers whose arguments
// the generated scheme cannot read (lists of actions, script callbacks, arrays
// of points) and the wrapping helpers of ActionInterval's prototype.
//
// Every native has the script engine's native signature and answers false
// with a script error raised (or, where stated, with the script engine's own
// exception pending) on failure. Main thread only.

#include "script/host/ScriptEngineHeaders.h"

// cc.Sequence.create / cc.Spawn.create: one or more actions as separate
// arguments, or one array of actions. Array elements that are not linked
// finite-time actions are skipped; a separate argument that is not one raises
// jsb::Text::InvalidNativeObject, no argument jsb::Text::WrongNumberOfArguments
// (both bare, nothing logged). Answers the nested two-action composite, or
// null for an empty list.
bool js_calyx_CCSequence_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCSpawn_create(JSContext* cx, unsigned argc, JS::Value* vp);

// cc.CallFunc.create(callback[, this[, data]]): a callback action that calls
// callback on `this` (null when not given) with the target node's script
// object and, when data is given and not undefined, data. Another count
// raises jsb::Text::InvalidNumberOfArguments. The callback, this and data stay
// alive as long as the action or a clone of it.
bool js_callFunc(JSContext* cx, unsigned argc, JS::Value* vp);
// CallFunc.prototype.initWithFunction(callback[, this[, data]]): the same
// callable, installed on the callback action behind `this`.
bool js_calyx_CallFunc_initWithFunction(JSContext* cx, unsigned argc, JS::Value* vp);

// cc.BezierBy.create / cc.BezierTo.create(duration, points): points is an
// array of at least three {x, y}: first control point, second control point,
// end position (more are ignored). T is calyx::BezierBy or calyx::BezierTo.
template <class T> bool js_BezierActions_create(JSContext* cx, unsigned argc, JS::Value* vp);
// The prototype initialiser of the same two classes; answers a boolean.
template <class T> bool js_BezierActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);

// cc.CardinalSplineBy.create / cc.CardinalSplineTo.create(duration, points,
// tension) and cc.CatmullRomBy.create / cc.CatmullRomTo.create(duration,
// points); points is an array of {x, y}.
template <class T> bool js_CardinalSplineActions_create(JSContext* cx, unsigned argc, JS::Value* vp);
template <class T> bool js_CatmullRomActions_create(JSContext* cx, unsigned argc, JS::Value* vp);
// CatmullRomBy.prototype.initWithDuration and CatmullRomTo.prototype's (the
// same native): the spline with tension 0.5; answers a boolean.
template <class T> bool js_CatmullRomActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);
// CardinalSplineTo.prototype.initWithDuration(duration, points, tension).
bool js_calyx_CardinalSplineTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);

// ActionInterval.prototype.repeat(times), .repeatForever(), ._speed(factor) and
// .easing(descriptor...): wrap the action behind `this` in a Repeat,
// RepeatForever, Speed or ease actions and make `this` stand for the wrapper
// (the inner action keeps living inside it, without a script object). Each
// answers `this`; a failure leaves `this` standing for what it stood for.
bool js_calyx_ActionInterval_repeat(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ActionInterval_repeatForever(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ActionInterval_speed(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_ActionInterval_easing(JSContext* cx, unsigned argc, JS::Value* vp);

// Attaches the natives above to the constructors and prototypes of "cc". Runs
// after the generated registration; a class that is not registered is skipped
// with a log line.
void jsb_register_action_natives(JSContext* cx, JS::HandleObject global);
