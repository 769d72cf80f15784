#include "script/manual/ActionNatives.h"

#include "engine/actions/Action.h"
#include "engine/actions/ActionCatmullRom.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/ActionSpeedFollow.h"
#include "engine/base/Vector.h"
#include "engine/scene/Node.h"
#include "script/host/Binding.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptTwins.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"

#include <js/Array.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>

using calyx::ActionInterval;
using calyx::FiniteTimeAction;
using calyx::Vec2;

namespace {

// The engine object behind `this` as a T (class-checked), or null.
template <class T> T* thisAs(const JS::CallArgs& args)
{
    if (!args.thisv().isObject())
        return nullptr;
    return jsb::linkedAs<T>(&args.thisv().toObject());
}

// The script object of a new engine object, or null.
template <class T> bool answerObject(const JS::CallArgs& args, JSContext* cx, T* native)
{
    args.rval().set(getJSObject<T>(cx, native));
    return true;
}

// Points read from a script array; the buffer belongs to the holder.
struct Points {
    std::unique_ptr<Vec2[]> items;
    int count = 0;

    bool read(JSContext* cx, JS::HandleValue value)
    {
        Vec2* raw = nullptr;
        if (!jsval_to_ccpoint_array(cx, value, &raw, &count))
            return false;
        items.reset(raw);
        return true;
    }

    // A new autoreleased array holding the points in order.
    calyx::PointArray* toPointArray() const
    {
        calyx::PointArray* array = calyx::PointArray::create(count);
        if (array) {
            for (int i = 0; i < count; ++i)
                array->appendPoint(items[i]);
        }
        return array;
    }
};

bool toNumber(JSContext* cx, JS::HandleValue value, double* out)
{
    return JS::ToNumber(cx, value, out);
}

// --- sequences and spawns ---------------------------------------------------------

template <class Composite> bool createComposite(JSContext* cx, unsigned argc, JS::Value* vp, const char* name)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc == 0)
        return jsb_raise(cx, "wrong number of arguments");
    calyx::Vector<FiniteTimeAction*> actions;
    bool isArray = false;
    if (argc == 1 && args[0].isObject()) {
        JS::RootedObject first(cx, &args[0].toObject());
        if (!JS::IsArrayObject(cx, first, &isArray))
            return false;
    }
    if (isArray) {
        if (!jsval_to_ccvector(cx, args[0], &actions))
            return JSB_REPORT_FAILURE(cx, name, "Error processing arguments");
    } else {
        for (unsigned i = 0; i < argc; ++i) {
            // Only a linked finite-time action is taken: anything else would
            // be used as one by the engine.
            FiniteTimeAction* action = args[i].isObject() ? jsb::linkedAs<FiniteTimeAction>(&args[i].toObject()) : nullptr;
            if (!action)
                return jsb_raise(cx, "Invalid Native Object");
            actions.pushBack(action);
        }
    }
    Composite* composite = Composite::create(actions);
    if (!composite) {
        args.rval().setNull();
        return true;
    }
    return answerObject<FiniteTimeAction>(args, cx, composite);
}

// --- callback actions -------------------------------------------------------------

// The script callback wrapper is a Ref: the shared owner releases it.
std::shared_ptr<JSCallbackWrapper> makeWrapper(const JS::CallArgs& args)
{
    auto* wrapper = new JSCallbackWrapper();
    std::shared_ptr<JSCallbackWrapper> shared(wrapper, [](JSCallbackWrapper* w) { w->release(); });
    shared->setCallbackFunction(args[0]);
    if (args.length() >= 2)
        shared->setCallbackThis(args[1]);
    if (args.length() >= 3)
        shared->setCallbackExtraData(args[2]);
    return shared;
}

// The callable of a callback action. Copies (clones of the action) share the
// wrapper, which keeps the function, this and data alive until the last copy
// goes. The host's current context is used at each call, so a callable that
// outlives a restart of the host does nothing rather than touching a dead one.
std::function<void(calyx::Node*)> makeCallable(std::shared_ptr<JSCallbackWrapper> wrapper)
{
    return [wrapper](calyx::Node* node) {
        ScriptingCore* host = ScriptingCore::peekInstance();
        if (!wrapper->isLive() || !host || !host->getContext() || !host->getGlobal())
            return;
        if (!node) {
            wrapper->call(JS::HandleValueArray::empty());
            return;
        }
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        JSAutoRealm realm(cx, global);
        if (wrapper->getCallbackFunction().isUndefined())
            return;
        JS::RootedValueArray<2> argv(cx);
        argv[0].set(getJSObject<calyx::Node>(cx, node));
        argv[1].set(wrapper->getCallbackExtraData());
        const size_t count = argv[1].isUndefined() ? 1 : 2;
        wrapper->call(JS::HandleValueArray::subarray(argv, 0, count));
    };
}

// The function and its this in reserved slots 0 and 1 of the action's script
// object, where the class has them, so a collector walking the script object
// sees what the action will call.
void keepInSlots(JSObject* obj, const JS::CallArgs& args)
{
    if (!obj || JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)) < 2)
        return;
    JS::SetReservedSlot(obj, 0, args[0]);
    if (args.length() >= 2)
        JS::SetReservedSlot(obj, 1, args[1]);
}

// --- wrapping natives -------------------------------------------------------------

// Makes `self` stand for `wrapper` instead of `inner`, which lives on inside
// the wrapper without a script object.
template <class W> bool relink(const JS::CallArgs& args, JS::HandleObject self, calyx::Action* inner, W* wrapper)
{
    js_proxy_unlink(js_proxy_find_by_native(static_cast<void*>(inner)), js_proxy_find_by_jsobject(self));
    js_proxy_link(wrapper, self);
    args.rval().setObject(*self);
    return true;
}

// One call of a wrapping native: the interval action behind `this` and the
// script object that will stand for its wrapper.
struct Wrapping {
    JSContext* cx;
    const char* name;
    JS::CallArgs args;
    JS::RootedObject self;
    ActionInterval* inner = nullptr;

    Wrapping(JSContext* context, unsigned argc, JS::Value* vp, const char* native)
        : cx(context)
        , name(native)
        , args(JS::CallArgsFromVp(argc, vp))
        , self(context)
    {
    }

    // Finds the interval action behind `this` and, when `expected` is not
    // negative, checks the argument count; false after reporting.
    bool begin(int expected = -1)
    {
        inner = thisAs<ActionInterval>(args);
        if (!inner)
            return JSB_INVALID_NATIVE_OBJECT(cx, name);
        self = &args.thisv().toObject();
        if (expected >= 0 && args.length() != static_cast<unsigned>(expected))
            return jsb_raise(cx, "%s : wrong number of arguments: %d, was expecting %d", name,
                static_cast<int>(args.length()), expected);
        return true;
    }

    // Makes `this` stand for `wrapper`; a wrapper that could not be made is
    // reported instead.
    template <class W> bool finish(W* wrapper)
    {
        if (!wrapper)
            return jsb_raise(cx, "%s : Invalid Native Object", name);
        return relink(args, self, inner, wrapper);
    }
};

// Reads a property of a descriptor as a number (undefined gives NaN). False
// when the read or the conversion throws; the exception is dropped, since
// such a descriptor is skipped.
bool readNumber(JSContext* cx, JS::HandleObject obj, const char* name, double* out)
{
    JS::RootedValue value(cx);
    if (JS_GetProperty(cx, obj, name, &value) && JS::ToNumber(cx, value, out))
        return true;
    JS_ClearPendingException(cx);
    return false;
}

// One ease around `inner` by its tag; null for a tag without an ease.
// `needsParam` is set when the ease needs the rate that `param` lacks.
ActionInterval* makeEase(int tag, ActionInterval* inner, double param, bool* needsParam)
{
    using namespace calyx;
    const float value = static_cast<float>(param);
    switch (tag) {
    case 0:
    case 1:
    case 2:
        if (std::isnan(param)) {
            *needsParam = true;
            return nullptr;
        }
        if (tag == 0)
            return EaseIn::create(inner, value);
        return tag == 1 ? static_cast<ActionInterval*>(EaseOut::create(inner, value)) : EaseInOut::create(inner, value);
    case 3:
        return EaseExponentialIn::create(inner);
    case 4:
        return EaseExponentialOut::create(inner);
    case 5:
        return EaseExponentialInOut::create(inner);
    case 6:
        return EaseSineIn::create(inner);
    case 7:
        return EaseSineOut::create(inner);
    case 8:
        return EaseSineInOut::create(inner);
    case 9:
        return EaseElasticIn::create(inner, std::isnan(param) ? 0.3f : value);
    case 10:
        return EaseElasticOut::create(inner, std::isnan(param) ? 0.3f : value);
    case 11:
        return EaseElasticInOut::create(inner, std::isnan(param) ? 0.3f : value);
    case 12:
        return EaseBounceIn::create(inner);
    case 13:
        return EaseBounceOut::create(inner);
    case 14:
        return EaseBounceInOut::create(inner);
    case 15:
        return EaseBackIn::create(inner);
    case 16:
        return EaseBackOut::create(inner);
    case 17:
        return EaseBackInOut::create(inner);
    case 19:
        return EaseQuadraticActionIn::create(inner);
    case 20:
        return EaseQuadraticActionOut::create(inner);
    case 21:
        return EaseQuadraticActionInOut::create(inner);
    case 22:
        return EaseQuarticActionIn::create(inner);
    case 23:
        return EaseQuarticActionOut::create(inner);
    case 24:
        return EaseQuarticActionInOut::create(inner);
    case 25:
        return EaseQuinticActionIn::create(inner);
    case 26:
        return EaseQuinticActionOut::create(inner);
    case 27:
        return EaseQuinticActionInOut::create(inner);
    case 28:
        return EaseCircleActionIn::create(inner);
    case 29:
        return EaseCircleActionOut::create(inner);
    case 30:
        return EaseCircleActionInOut::create(inner);
    case 31:
        return EaseCubicActionIn::create(inner);
    case 32:
        return EaseCubicActionOut::create(inner);
    case 33:
        return EaseCubicActionInOut::create(inner);
    default:
        return nullptr;
    }
}

constexpr int kEaseBezierTag = 18;
constexpr int kLastEaseTag = 33;

} // namespace

// --- sequences and spawns ---------------------------------------------------------

bool js_calyx_CCSequence_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return createComposite<calyx::Sequence>(cx, argc, vp, "js_calyx_CCSequence_create");
}

bool js_calyx_CCSpawn_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return createComposite<calyx::Spawn>(cx, argc, vp, "js_calyx_CCSpawn_create");
}

// --- callback actions -------------------------------------------------------------

bool js_callFunc(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 1 || argc > 3)
        return jsb_raise(cx, "Invalid number of arguments");
    calyx::CallFuncN* action = calyx::CallFuncN::create(makeCallable(makeWrapper(args)));
    if (!action) {
        args.rval().setNull();
        return true;
    }
    JS::RootedValue result(cx, getJSObject<calyx::CallFuncN>(cx, action));
    if (result.isObject())
        keepInSlots(&result.toObject(), args);
    args.rval().set(result);
    return true;
}

bool js_calyx_CallFunc_initWithFunction(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 1 || argc > 3)
        return jsb_raise(cx, "Invalid number of arguments");
    auto* action = thisAs<calyx::CallFuncN>(args);
    if (!action)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CallFunc_initWithFunction", "Invalid Native Object");
    action->initWithFunction(makeCallable(makeWrapper(args)));
    keepInSlots(&args.thisv().toObject(), args);
    args.rval().setUndefined();
    return true;
}

// --- path actions -----------------------------------------------------------------

namespace {

// The three points of a Bezier path; false when the value is not an array of
// at least three points.
bool readBezier(JSContext* cx, JS::HandleValue value, calyx::BezierConfig* config)
{
    Points points;
    if (!points.read(cx, value) || points.count < 3)
        return false;
    config->controlPoint1 = points.items[0];
    config->controlPoint2 = points.items[1];
    config->endPosition = points.items[2];
    return true;
}

} // namespace

template <class T> bool js_BezierActions_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 2)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
    double duration = 0.0;
    if (!toNumber(cx, args[0], &duration))
        return false;
    calyx::BezierConfig config;
    if (!readBezier(cx, args[1], &config))
        return JSB_REPORT_FAILURE(cx, "js_BezierActions_create", "Error processing arguments");
    return answerObject<T>(args, cx, T::create(static_cast<float>(duration), config));
}

template <class T> bool js_BezierActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    T* action = thisAs<T>(args);
    if (!action)
        return JSB_REPORT_FAILURE(
            cx, "js_BezierActions_initWithDuration", "js_calyx_Bezier_initWithDuration : Invalid Native Object");
    if (argc != 2)
        return jsb_raise(
            cx, "js_calyx_BezierTo_initWithDuration : wrong number of arguments: %d, was expecting %d", argc, 2);
    double duration = 0.0;
    const bool durationOk = toNumber(cx, args[0], &duration);
    calyx::BezierConfig config;
    if (!durationOk || !readBezier(cx, args[1], &config))
        return JSB_REPORT_FAILURE(
            cx, "js_BezierActions_initWithDuration", "js_calyx_Bezier_initWithDuration : Error processing arguments");
    args.rval().setBoolean(action->initWithDuration(static_cast<float>(duration), config));
    return true;
}

template <class T> bool js_CardinalSplineActions_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 3)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", argc, 3);
    double duration = 0.0;
    double tension = 0.0;
    Points points;
    bool ok = toNumber(cx, args[0], &duration);
    ok = ok && points.read(cx, args[1]);
    ok = ok && toNumber(cx, args[2], &tension);
    if (!ok)
        return JSB_REPORT_FAILURE(cx, "js_CardinalSplineActions_create", "Error processing arguments");
    calyx::PointArray* array = points.toPointArray();
    if (!array) {
        args.rval().setNull();
        return true;
    }
    return answerObject<T>(args, cx, T::create(static_cast<float>(duration), array, static_cast<float>(tension)));
}

template <class T> bool js_CatmullRomActions_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 2)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
    double duration = 0.0;
    Points points;
    if (!toNumber(cx, args[0], &duration) || !points.read(cx, args[1]))
        return JSB_REPORT_FAILURE(cx, "js_CatmullRomActions_create", "Error processing arguments");
    calyx::PointArray* array = points.toPointArray();
    if (!array) {
        args.rval().setNull();
        return true;
    }
    return answerObject<T>(args, cx, T::create(static_cast<float>(duration), array));
}

template <class T> bool js_CatmullRomActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // One native serves both classes, so each is initialised as what it is
    // rather than as T.
    auto* by = thisAs<calyx::CatmullRomBy>(args);
    auto* to = by ? nullptr : thisAs<calyx::CatmullRomTo>(args);
    if (!by && !to)
        return JSB_REPORT_FAILURE(cx, "js_CatmullRomActions_initWithDuration",
            "js_calyx_CatmullRom_initWithDuration : Invalid Native Object");
    if (argc != 2)
        return jsb_raise(
            cx, "js_calyx_CatmullRom_initWithDuration : wrong number of arguments: %d, was expecting %d", argc, 2);
    double duration = 0.0;
    Points points;
    const bool durationOk = toNumber(cx, args[0], &duration);
    if (!durationOk || !points.read(cx, args[1]))
        return JSB_REPORT_FAILURE(cx, "js_CatmullRomActions_initWithDuration",
            "js_calyx_CatmullRom_initWithDuration : Error processing arguments");
    calyx::PointArray* array = points.toPointArray();
    const float d = static_cast<float>(duration);
    const bool done = array && (by ? by->initWithDuration(d, array) : to->initWithDuration(d, array));
    args.rval().setBoolean(done);
    return true;
}

bool js_calyx_CardinalSplineTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp)
{
    static const char* const name = "js_calyx_CardinalSplineTo_initWithDuration";
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto* action = thisAs<calyx::CardinalSplineTo>(args);
    if (!action)
        return JSB_INVALID_NATIVE_OBJECT(cx, name);
    if (argc != 3)
        return jsb_raise(cx, "%s : wrong number of arguments: %d, was expecting %d", name, argc, 3);
    double duration = 0.0;
    double tension = 0.0;
    Points points;
    // Every conversion runs before any result is looked at.
    const bool durationOk = toNumber(cx, args[0], &duration);
    const bool pointsOk = !JS_IsExceptionPending(cx) && points.read(cx, args[1]);
    const bool tensionOk = !JS_IsExceptionPending(cx) && toNumber(cx, args[2], &tension);
    if (!durationOk || !pointsOk || !tensionOk)
        return JSB_REPORT_FAILURE(cx, name, "js_calyx_CardinalSplineTo_initWithDuration : Error processing arguments");
    calyx::PointArray* array = points.toPointArray();
    const bool done
        = array && action->initWithDuration(static_cast<float>(duration), array, static_cast<float>(tension));
    args.rval().setBoolean(done);
    return true;
}

// --- wrapping natives -------------------------------------------------------------

bool js_calyx_ActionInterval_repeat(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Wrapping call(cx, argc, vp, "js_calyx_ActionInterval_repeat");
    if (!call.begin(1))
        return false;
    double times = 0.0;
    if (!toNumber(cx, call.args[0], &times))
        return false;
    // NaN is not a count either; a count beyond int is held at its largest.
    if (!(times >= 1.0))
        return jsb_raise(cx, "%s : Repeat times must be greater than 0", call.name);
    const unsigned int count = times >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<unsigned int>(times);
    return call.finish(calyx::Repeat::create(call.inner, count));
}

bool js_calyx_ActionInterval_repeatForever(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Wrapping call(cx, argc, vp, "js_calyx_ActionInterval_repeatForever");
    if (!call.begin(0))
        return false;
    return call.finish(calyx::RepeatForever::create(call.inner));
}

bool js_calyx_ActionInterval_speed(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Wrapping call(cx, argc, vp, "js_calyx_ActionInterval_speed");
    if (!call.begin(1))
        return false;
    double factor = 0.0;
    if (!toNumber(cx, call.args[0], &factor))
        return false;
    // NaN is not negative: a speed of NaN is made, as scripts may rely on.
    if (factor < 0.0)
        return jsb_raise(cx, "%s : Speed must not be negative", call.name);
    return call.finish(calyx::Speed::create(call.inner, static_cast<float>(factor)));
}

bool js_calyx_ActionInterval_easing(JSContext* cx, unsigned argc, JS::Value* vp)
{
    static const char* const name = "js_calyx_ActionInterval_easing";
    Wrapping call(cx, argc, vp, name);
    if (!call.begin())
        return false;
    ActionInterval* current = call.inner;
    JS::RootedObject descriptor(cx);
    for (unsigned i = 0; i < argc; ++i) {
        if (!call.args[i].isObject())
            continue;
        descriptor = &call.args[i].toObject();
        double tagValue = 0.0;
        if (!readNumber(cx, descriptor, "tag", &tagValue))
            continue;
        if (!(tagValue >= 0.0 && tagValue <= kLastEaseTag) || tagValue != std::floor(tagValue))
            continue;
        const int tag = static_cast<int>(tagValue);
        double param = NAN;
        if (!readNumber(cx, descriptor, "param", &param))
            continue;
        ActionInterval* next = nullptr;
        if (tag == kEaseBezierTag) {
            double p2 = 0.0;
            double p3 = 0.0;
            double p4 = 0.0;
            if (!readNumber(cx, descriptor, "param2", &p2) || !readNumber(cx, descriptor, "param3", &p3)
                || !readNumber(cx, descriptor, "param4", &p4))
                continue;
            calyx::EaseBezierAction* bezier = calyx::EaseBezierAction::create(current);
            if (bezier)
                bezier->setBezierParamer(static_cast<float>(param), static_cast<float>(p2), static_cast<float>(p3),
                    static_cast<float>(p4));
            next = bezier;
        } else {
            bool needsParam = false;
            next = makeEase(tag, current, param, &needsParam);
        }
        // The eases made so far go with the autorelease pool.
        if (!next)
            return jsb_raise(cx, "%s : Invalid action: At least one action was expecting parameter", name);
        current = next;
    }
    if (current == call.inner) {
        call.args.rval().setObject(*call.self);
        return true;
    }
    return relink(call.args, call.self, call.inner, current);
}

// --- registration -----------------------------------------------------------------

template bool js_BezierActions_create<calyx::BezierBy>(JSContext*, unsigned, JS::Value*);
template bool js_BezierActions_create<calyx::BezierTo>(JSContext*, unsigned, JS::Value*);
template bool js_BezierActions_initWithDuration<calyx::BezierBy>(JSContext*, unsigned, JS::Value*);
template bool js_BezierActions_initWithDuration<calyx::BezierTo>(JSContext*, unsigned, JS::Value*);
template bool js_CardinalSplineActions_create<calyx::CardinalSplineBy>(JSContext*, unsigned, JS::Value*);
template bool js_CardinalSplineActions_create<calyx::CardinalSplineTo>(JSContext*, unsigned, JS::Value*);
template bool js_CatmullRomActions_create<calyx::CatmullRomBy>(JSContext*, unsigned, JS::Value*);
template bool js_CatmullRomActions_create<calyx::CatmullRomTo>(JSContext*, unsigned, JS::Value*);
template bool js_CatmullRomActions_initWithDuration<calyx::CatmullRomBy>(JSContext*, unsigned, JS::Value*);

void jsb_register_action_natives(JSContext* cx, JS::HandleObject global)
{
    const char* const caller = "jsb_register_action_natives";
    auto onConstructor = [&](const char* className, const JsbNativeRow& row) {
        JS::RootedObject ctor(cx, jsb_specifics_constructor(cx, global, className, caller));
        jsb_define_natives(cx, ctor, &row, 1, kJsbStaticFunctionFlags);
    };
    auto onPrototype = [&](const char* className, const JsbNativeRow& row) {
        JS::RootedObject proto(cx, jsb_specifics_prototype(cx, global, className, caller));
        jsb_define_natives(cx, proto, &row, 1, kJsbPrototypeFunctionFlags);
    };

    onConstructor("BezierBy", { "create", js_BezierActions_create<calyx::BezierBy>, 2 });
    onPrototype("BezierBy", { "initWithDuration", js_BezierActions_initWithDuration<calyx::BezierBy>, 2 });
    onConstructor("BezierTo", { "create", js_BezierActions_create<calyx::BezierTo>, 2 });
    onPrototype("BezierTo", { "initWithDuration", js_BezierActions_initWithDuration<calyx::BezierTo>, 2 });
    onConstructor("CardinalSplineBy", { "create", js_CardinalSplineActions_create<calyx::CardinalSplineBy>, 2 });
    onConstructor("CardinalSplineTo", { "create", js_CardinalSplineActions_create<calyx::CardinalSplineTo>, 2 });
    onPrototype("CardinalSplineTo", { "initWithDuration", js_calyx_CardinalSplineTo_initWithDuration, 3 });
    onConstructor("CatmullRomBy", { "create", js_CatmullRomActions_create<calyx::CatmullRomBy>, 2 });
    onPrototype("CatmullRomBy", { "initWithDuration", js_CatmullRomActions_initWithDuration<calyx::CatmullRomBy>, 2 });
    onConstructor("CatmullRomTo", { "create", js_CatmullRomActions_create<calyx::CatmullRomTo>, 2 });
    onPrototype("CatmullRomTo", { "initWithDuration", js_CatmullRomActions_initWithDuration<calyx::CatmullRomBy>, 2 });

    static const JsbNativeRow wrapping[] = {
        { "repeat", js_calyx_ActionInterval_repeat, 1 },
        { "repeatForever", js_calyx_ActionInterval_repeatForever, 0 },
        { "_speed", js_calyx_ActionInterval_speed, 1 },
        { "easing", js_calyx_ActionInterval_easing, 0 },
    };
    JS::RootedObject interval(cx, jsb_specifics_prototype(cx, global, "ActionInterval", caller));
    jsb_define_natives(cx, interval, wrapping, kJsbPrototypeFunctionFlags);

    onConstructor("Sequence", { "create", js_calyx_CCSequence_create, 0 });
    onConstructor("Spawn", { "create", js_calyx_CCSpawn_create, 0 });
    onConstructor("CallFunc", { "create", js_callFunc, 1 });
    onPrototype("CallFunc", { "initWithFunction", js_calyx_CallFunc_initWithFunction, 1 });
}
