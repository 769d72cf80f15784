/*
 * Binds the engine's action classes to scripts: the static `create` natives, the prototype
 * `initWithDuration` natives, and the ActionInterval natives that wrap an action in a Repeat,
 * RepeatForever, Speed or chain of eases. Arguments are read through `Call`, which also raises or
 * logs the failure texts. Point lists go through `Points` into an autoreleased PointArray.
 * Callback actions keep their script function in a shared wrapper that their callable holds. The
 * wrapping natives relink the script object to the new outer action, so a script keeps one object
 * per chain. jsb_register_action_natives puts them all on the constructors and prototypes of the
 * global.
 */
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
using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// Points read from a script array; the buffer belongs to the holder.
struct Points {
    // Owns the buffer the conversion hands back; stays empty until a read succeeds.
    std::unique_ptr<Vec2[]> items;
    int count = 0;

    bool read(JSContext* cx, JS::HandleValue value)
    {
        Vec2* raw = nullptr;
        // On failure nothing is owned and `count` may already have been written by the conversion.
        if (!jsval_to_ccpoint_array(cx, value, &raw, &count))
            return false;
        // Ownership passes here, so the buffer goes with the holder on every path out of the
        // native.
        items.reset(raw);
        return true;
    }

    // A new autoreleased array holding the points in order.
    calyx::PointArray* toPointArray() const
    {
        // Sized for `count` points up front; a null array is passed on to the caller, which
        // answers null or false.
        calyx::PointArray* array = calyx::PointArray::create(count);
        if (array) {
            for (int i = 0; i < count; ++i)
                array->appendPoint(items[i]);
        }
        return array;
    }
};

// Answers the action `make` builds on the points, or null when no point array
// could be made.
template <class Make> bool answerOnPoints(Call& call, const Points& points, Make&& make)
{
    // The lambda is called only once an array exists, so `make` never sees null.
    calyx::PointArray* array = points.toPointArray();
    if (!array)
        return call.nullResult();
    return call.result(make(array));
}

// --- sequences and spawns ---------------------------------------------------------

template <class Composite> bool createComposite(Call& call)
{
    // A call with no arguments is refused before anything is converted.
    if (call.argc() == 0)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    calyx::Vector<FiniteTimeAction*> actions;
    bool isArray = false;
    // Only a single object argument can be an array; `Sequence.create(a, b)` skips this test and
    // takes the loop.
    if (call.argc() == 1 && call.arg(0).isObject()) {
        JS::RootedObject first(call.cx(), &call.arg(0).toObject());
        // A failed array test leaves the engine's exception pending, so false goes straight back.
        if (!JS::IsArrayObject(call.cx(), first, &isArray))
            return false;
    }
    if (isArray) {
        // `Sequence.create([a, b, c])`: the whole array is converted to actions in one step.
        if (!call.arg(0, &actions))
            return call.argumentsError(Report::Logged);
    } else {
        // `Sequence.create(a, b, c)`: each argument is looked up as a linked action in turn, and
        // the first that is not one ends the call.
        for (unsigned i = 0; i < call.argc(); ++i) {
            // Only a linked finite-time action is taken: anything else would
            // be used as one by the engine.
            FiniteTimeAction* action = call.object<FiniteTimeAction>(i);
            if (!action)
                return call.fail(Text::InvalidNativeObject, Report::Raised);
            actions.pushBack(action);
        }
    }
    // The composite takes the actions in argument order.
    Composite* composite = Composite::create(actions);
    if (!composite)
        return call.nullResult();
    // Typed as FiniteTimeAction so the script object is made for that class.
    return call.result<FiniteTimeAction*>(composite);
}

// --- callback actions -------------------------------------------------------------

// The script callback wrapper is a Ref: the shared owner releases it.
std::shared_ptr<JSCallbackWrapper> makeWrapper(Call& call)
{
    // No extra retain is taken: the shared owner's deleter releases this one reference when its
    // last copy goes.
    auto* wrapper = new JSCallbackWrapper();
    std::shared_ptr<JSCallbackWrapper> shared(wrapper, [](JSCallbackWrapper* w) { w->release(); });
    // Argument 0 is the function, 1 its `this` and 2 the extra data; callableCountOk has already
    // limited the count to 1–3.
    shared->setCallbackFunction(call.arg(0));
    if (call.argc() >= 2)
        shared->setCallbackThis(call.arg(1));
    if (call.argc() >= 3)
        shared->setCallbackExtraData(call.arg(2));
    return shared;
}

// The callable of a callback action. Copies (clones of the action) share the
// wrapper, which keeps the function, this and data alive until the last copy
// goes. The host's current context is used at each call, so a callable that
// outlives a restart of the host does nothing rather than touching a dead one.
std::function<void(calyx::Node*)> makeCallable(std::shared_ptr<JSCallbackWrapper> wrapper)
{
    // The lambda holds a copy of the shared pointer, so each clone of the action keeps the wrapper
    // alive.
    return [wrapper](calyx::Node* node) {
        ScriptingCore* host = ScriptingCore::peekInstance();
        // Nothing runs once the wrapper is no longer live or the host has no context or global.
        if (!wrapper->isLive() || !host || !host->getContext() || !host->getGlobal())
            return;
        // With no node the function is called with no arguments.
        if (!node) {
            wrapper->call(JS::HandleValueArray::empty());
            return;
        }
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        // The realm is entered before any script value is read or made for the node.
        JSAutoRealm realm(cx, global);
        if (wrapper->getCallbackFunction().isUndefined())
            return;
        JS::RootedValueArray<2> argv(cx);
        argv[0].set(getJSObject<calyx::Node>(cx, node));
        argv[1].set(wrapper->getCallbackExtraData());
        // `callFunc(fn)` calls `fn(node)`; `callFunc(fn, obj, 5)` calls `fn(node, 5)` with `obj`
        // as this.
        const size_t count = argv[1].isUndefined() ? 1 : 2;
        wrapper->call(JS::HandleValueArray::subarray(argv, 0, count));
    };
}

// The function and its this kept with the action's script object, so a
// collector walking the script object sees what the action will call.
void keepInSlots(JSObject* object, Call& call)
{
    JS::RootedObject obj(call.cx(), object);
    // No script object for the action: nothing is kept.
    if (!obj)
        return;
    // Slot 0 keeps the function and slot 1 its `this`; the extra data is held only by the wrapper.
    jsb::setKeptValue(call.cx(), obj, 0, call.arg(0));
    if (call.argc() >= 2)
        jsb::setKeptValue(call.cx(), obj, 1, call.arg(1));
}

// Whether a callback action native got its callback[, this[, data]]; false
// after raising the bare count text.
bool callableCountOk(Call& call)
{
    // Zero or more than three arguments are refused.
    if (call.argc() >= 1 && call.argc() <= 3)
        return true;
    return call.fail(Text::InvalidNumberOfArguments, Report::Raised);
}

// --- wrapping natives -------------------------------------------------------------

// Makes `this` stand for `wrapper` instead of the action it wraps, which
// lives on inside the wrapper without a script object; answers `this`. The
// script's own references go over to the wrapper.
bool relink(Call& call, calyx::Action* wrapper)
{
    // From here on the script object stands for `wrapper`, and the wrapped action no longer has
    // one.
    JS::RootedObject self(call.cx(), call.thisObject());
    js_proxy_relink(wrapper, self);
    // Answering `this` lets calls chain: `a.repeat(2).speed(3)` applies speed to the Repeat that
    // `a` now stands for.
    call.args().rval().setObject(*self);
    return true;
}

// The end of a wrapping native: a wrapper that could not be made is reported
// instead.
bool finishWrapping(Call& call, calyx::Action* wrapper)
{
    // A create that answered null leaves `this` linked to the original action.
    if (!wrapper)
        return call.fail(Text::InvalidNativeObject, Report::RaisedPrefixed);
    return relink(call, wrapper);
}

// Reads a property of a descriptor as a number (undefined gives NaN). False
// when the read or the conversion throws; the exception is dropped, since
// such a descriptor is skipped.
bool readNumber(JSContext* cx, JS::HandleObject obj, const char* name, double* out)
{
    JS::RootedValue value(cx);
    // ToNumber turns undefined into NaN, so a missing property reads as NaN, not as a failure.
    if (JS_GetProperty(cx, obj, name, &value) && JS::ToNumber(cx, value, out))
        return true;
    // Failing reads leave no exception behind, so the easing loop can go on to the next
    // descriptor.
    JS_ClearPendingException(cx);
    return false;
}

// One ease around `inner` by its tag; null for a tag without an ease.
// `needsParam` is set when the ease needs the rate that `param` lacks.
ActionInterval* makeEase(int tag, ActionInterval* inner, double param, bool* needsParam)
{
    using namespace calyx;
    // Converted once; only the rate-taking eases use it.
    const float value = static_cast<float>(param);
    switch (tag) {
    case 0:
    case 1:
    case 2:
        // Tags 0–2 cannot do without a rate: a missing `param` (NaN) gives null and sets the flag.
        if (std::isnan(param)) {
            *needsParam = true;
            return nullptr;
        }
        if (tag == 0)
            return EaseIn::create(inner, value);
        // The cast gives both arms of the conditional one type.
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
        // The elastic eases fall back to a period of 0.3 when `param` is missing.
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
    // Tag 18 never comes here, since the easing native builds the Bezier ease itself.
    default:
        return nullptr;
    }
}

// The tag the easing native handles itself, with four parameters.
constexpr int kEaseBezierTag = 18;
// The highest tag accepted; a descriptor with a larger tag is skipped.
constexpr int kLastEaseTag = 33;

} // namespace

// --- sequences and spawns ---------------------------------------------------------

bool js_calyx_CCSequence_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The name given here prefixes the failure texts of the call.
    Call call(cx, argc, vp, "js_calyx_CCSequence_create");
    return createComposite<calyx::Sequence>(call);
}

bool js_calyx_CCSpawn_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCSpawn_create");
    return createComposite<calyx::Spawn>(call);
}

// --- callback actions -------------------------------------------------------------

bool js_callFunc(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_callFunc");
    if (!callableCountOk(call))
        return false;
    // The wrapper goes into the callable, so the action itself holds the function, `this` and
    // data.
    calyx::CallFuncN* action = calyx::CallFuncN::create(makeCallable(makeWrapper(call)));
    if (!action)
        return call.nullResult();
    // The script object of the new action is fetched so its slots can keep the function and
    // `this`.
    JS::RootedValue result(cx, getJSObject<calyx::CallFuncN>(cx, action));
    if (result.isObject())
        keepInSlots(&result.toObject(), call);
    // The result is answered even when it is not an object; only its slots depend on that.
    call.args().rval().set(result);
    return true;
}

bool js_calyx_CallFunc_initWithFunction(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CallFunc_initWithFunction");
    if (!callableCountOk(call))
        return false;
    // A `this` that is not a linked CallFuncN logs its failure and answers false.
    auto* action = call.self<calyx::CallFuncN>(Report::Logged);
    if (!action)
        return false;
    // The action's callable is replaced by a new one holding the new wrapper.
    action->initWithFunction(makeCallable(makeWrapper(call)));
    // Slots 0 and 1 of `this` are overwritten; a call with only a function leaves slot 1 as it
    // was.
    keepInSlots(call.thisObject(), call);
    return call.done();
}

// --- path actions -----------------------------------------------------------------

namespace {

// The three points of a Bezier path; false when the value is not an array of
// at least three points.
bool readBezier(JSContext* cx, JS::HandleValue value, calyx::BezierConfig* config)
{
    // `Points` owns the buffer, which goes when this function returns.
    Points points;
    // Fewer than three points fails; with four or more, only the first three are used.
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
    Call call(cx, argc, vp, "js_BezierActions_create");
    // Exactly two arguments: the duration and the point array.
    if (argc != 2)
        return call.countError(2, Report::Raised);
    double duration = 0.0;
    // A duration that fails to convert answers false with no text of this native.
    if (!call.arg(0, &duration))
        return false;
    calyx::BezierConfig config;
    if (!readBezier(cx, call.arg(1), &config))
        return call.argumentsError(Report::Logged);
    // The created action, or null, goes back as the result.
    return call.result(T::create(static_cast<float>(duration), config));
}

template <class T> bool js_BezierActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Both classes share one native, whose texts have always named them so.
    Call call(cx, argc, vp, "js_BezierActions_initWithDuration");
    // `this` is checked before the count, so a wrong object is reported even when the count is
    // also wrong.
    T* action = call.prefix("js_calyx_Bezier_initWithDuration").self<T>();
    if (!action)
        return false;
    if (argc != 2)
        return call.prefix("js_calyx_BezierTo_initWithDuration").countError(2);
    double duration = 0.0;
    calyx::BezierConfig config;
    // The points are read only when the duration converted.
    if (!call.arg(0, &duration) || !readBezier(cx, call.arg(1), &config))
        return call.argumentsError();
    return call.result(action->initWithDuration(static_cast<float>(duration), config));
}

template <class T> bool js_CardinalSplineActions_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CardinalSplineActions_create");
    // Exactly three arguments: duration, points and tension.
    if (argc != 3)
        return call.countError(3, Report::Raised);
    double duration = 0.0;
    double tension = 0.0;
    Points points;
    // The conversions stop at the first failure, so later arguments are not read.
    if (!call.arg(0, &duration) || !points.read(cx, call.arg(1)) || !call.arg(2, &tension))
        return call.argumentsError(Report::Logged);
    // The lambda captures the converted duration and tension by reference and is called within
    // this native.
    return answerOnPoints(call, points, [&](calyx::PointArray* array) {
        return T::create(static_cast<float>(duration), array, static_cast<float>(tension));
    });
}

template <class T> bool js_CatmullRomActions_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CatmullRomActions_create");
    if (argc != 2)
        return call.countError(2, Report::Raised);
    double duration = 0.0;
    Points points;
    if (!call.arg(0, &duration) || !points.read(cx, call.arg(1)))
        return call.argumentsError(Report::Logged);
    return answerOnPoints(
        call, points, [&](calyx::PointArray* array) { return T::create(static_cast<float>(duration), array); });
}

template <class T> bool js_CatmullRomActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CatmullRomActions_initWithDuration");
    call.prefix("js_calyx_CatmullRom_initWithDuration");
    // One native serves both classes, so each is initialised as what it is
    // rather than as T.
    JSObject* self = call.thisObject();
    // CatmullRomBy is tried first; CatmullRomTo only when `this` is not one.
    auto* by = self ? jsb::linkedAs<calyx::CatmullRomBy>(self) : nullptr;
    auto* to = self && !by ? jsb::linkedAs<calyx::CatmullRomTo>(self) : nullptr;
    if (!by && !to)
        return call.fail(Text::InvalidNativeObject, Report::Prefixed);
    if (argc != 2)
        return call.countError(2);
    double duration = 0.0;
    Points points;
    if (!call.arg(0, &duration) || !points.read(cx, call.arg(1)))
        return call.argumentsError();
    calyx::PointArray* array = points.toPointArray();
    const float d = static_cast<float>(duration);
    // A missing array or a failed init answers false.
    return call.result(array && (by ? by->initWithDuration(d, array) : to->initWithDuration(d, array)));
}

bool js_calyx_CardinalSplineTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CardinalSplineTo_initWithDuration");
    // `this` and the count of three are both checked before any argument is converted.
    auto* action = call.selfWithCount<calyx::CardinalSplineTo>(3, Report::Prefixed, Report::RaisedPrefixed);
    if (!action)
        return false;
    double duration = 0.0;
    double tension = 0.0;
    Points points;
    // Every conversion runs before any result is looked at.
    const bool durationOk = call.arg(0, &duration);
    // The points are not read while the duration's conversion left an exception pending.
    const bool pointsOk = !JS_IsExceptionPending(cx) && points.read(cx, call.arg(1));
    const bool tensionOk = call.arg(2, &tension);
    if (!durationOk || !pointsOk || !tensionOk)
        return call.argumentsError();
    // A point array that could not be made makes the init answer false.
    calyx::PointArray* array = points.toPointArray();
    return call.result(
        array && action->initWithDuration(static_cast<float>(duration), array, static_cast<float>(tension)));
}

// --- wrapping natives -------------------------------------------------------------

bool js_calyx_ActionInterval_repeat(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ActionInterval_repeat");
    // A wrong `this` or a count other than one is reported with the native's prefix.
    auto* inner = call.selfWithCount<ActionInterval>(1, Report::Prefixed, Report::RaisedPrefixed);
    if (!inner)
        return false;
    double times = 0.0;
    if (!call.arg(0, &times))
        return false;
    // NaN is not a count either; a count beyond int is held at its largest.
    if (!(times >= 1.0))
        return call.fail("Repeat times must be greater than 0", Report::RaisedPrefixed);
    // Fractions truncate and large values clamp: 2.7 gives 2, 1e12 gives INT_MAX.
    const unsigned int count = times >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<unsigned int>(times);
    return finishWrapping(call, calyx::Repeat::create(inner, count));
}

bool js_calyx_ActionInterval_repeatForever(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ActionInterval_repeatForever");
    // Only `this` and a count of zero are checked.
    auto* inner = call.selfWithCount<ActionInterval>(0, Report::Prefixed, Report::RaisedPrefixed);
    if (!inner)
        return false;
    return finishWrapping(call, calyx::RepeatForever::create(inner));
}

bool js_calyx_ActionInterval_speed(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ActionInterval_speed");
    auto* inner = call.selfWithCount<ActionInterval>(1, Report::Prefixed, Report::RaisedPrefixed);
    if (!inner)
        return false;
    double factor = 0.0;
    if (!call.arg(0, &factor))
        return false;
    // NaN is not negative: a speed of NaN is made, as scripts may rely on.
    if (factor < 0.0)
        return call.fail("Speed must not be negative", Report::RaisedPrefixed);
    return finishWrapping(call, calyx::Speed::create(inner, static_cast<float>(factor)));
}

bool js_calyx_ActionInterval_easing(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ActionInterval_easing");
    // Any number of arguments is accepted; only `this` is checked.
    auto* inner = call.self<ActionInterval>();
    if (!inner)
        return false;
    ActionInterval* current = inner;
    JS::RootedObject descriptor(cx);
    // Each argument wraps the result of the previous ones, so `easing(a, b)` makes b around a
    // around the action.
    for (unsigned i = 0; i < argc; ++i) {
        // Arguments that are not objects are skipped quietly.
        if (!call.arg(i).isObject())
            continue;
        descriptor = &call.arg(i).toObject();
        double tagValue = 0.0;
        if (!readNumber(cx, descriptor, "tag", &tagValue))
            continue;
        // The tag must be a whole number from 0 to 33; 2.5, -1 and NaN are skipped.
        if (!(tagValue >= 0.0 && tagValue <= kLastEaseTag) || tagValue != std::floor(tagValue))
            continue;
        const int tag = static_cast<int>(tagValue);
        // A missing `param` also reads as NaN, which makeEase treats as "no rate".
        double param = NAN;
        if (!readNumber(cx, descriptor, "param", &param))
            continue;
        ActionInterval* next = nullptr;
        if (tag == kEaseBezierTag) {
            double p2 = 0.0;
            double p3 = 0.0;
            double p4 = 0.0;
            // A Bezier descriptor missing one of its parameters does not fail; each missing one
            // reads as NaN.
            if (!readNumber(cx, descriptor, "param2", &p2) || !readNumber(cx, descriptor, "param3", &p3)
                || !readNumber(cx, descriptor, "param4", &p4))
                continue;
            // The Bezier ease is made around `current` before its four parameters are set.
            calyx::EaseBezierAction* bezier = calyx::EaseBezierAction::create(current);
            if (bezier)
                bezier->setBezierParamer(
                    static_cast<float>(param), static_cast<float>(p2), static_cast<float>(p3), static_cast<float>(p4));
            next = bezier;
        } else {
            bool needsParam = false;
            // The flag it sets is not consulted; any null from makeEase ends the call with the
            // same text.
            next = makeEase(tag, current, param, &needsParam);
        }
        // The eases made so far go with the autorelease pool.
        if (!next)
            return call.fail("Invalid action: At least one action was expecting parameter", Report::RaisedPrefixed);
        // The next descriptor wraps this ease.
        current = next;
    }
    // No ease was applied: `this` is answered with its link unchanged.
    if (current == inner) {
        call.args().rval().setObject(*call.thisObject());
        return true;
    }
    // `this` now stands for the outermost ease, and the inner ones live on inside it.
    return relink(call, current);
}

// --- registration -----------------------------------------------------------------

template bool js_BezierActions_create<calyx::BezierBy>(JSContext*, unsigned, JS::Value*);
// Explicit instantiations for the classes registered below; for initWithDuration of CatmullRom
// only the CatmullRomBy form is made.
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
    // Defines one native as a static function on the named class's constructor.
    auto onConstructor = [&](const char* className, const JsbNativeRow& row) {
        JS::RootedObject ctor(cx, jsb_specifics_constructor(cx, global, className, caller));
        jsb_define_natives(cx, ctor, &row, 1, kJsbStaticFunctionFlags);
    };
    // Defines one native as a method on the named class's prototype.
    auto onPrototype = [&](const char* className, const JsbNativeRow& row) {
        JS::RootedObject proto(cx, jsb_specifics_prototype(cx, global, className, caller));
        jsb_define_natives(cx, proto, &row, 1, kJsbPrototypeFunctionFlags);
    };

    onConstructor("BezierBy", { "create", js_BezierActions_create<calyx::BezierBy>, 2 });
    onPrototype("BezierBy", { "initWithDuration", js_BezierActions_initWithDuration<calyx::BezierBy>, 2 });
    onConstructor("BezierTo", { "create", js_BezierActions_create<calyx::BezierTo>, 2 });
    onPrototype("BezierTo", { "initWithDuration", js_BezierActions_initWithDuration<calyx::BezierTo>, 2 });
    // The CardinalSpline classes share one template for create; only CardinalSplineTo gets an
    // initWithDuration.
    onConstructor("CardinalSplineBy", { "create", js_CardinalSplineActions_create<calyx::CardinalSplineBy>, 2 });
    onConstructor("CardinalSplineTo", { "create", js_CardinalSplineActions_create<calyx::CardinalSplineTo>, 2 });
    onPrototype("CardinalSplineTo", { "initWithDuration", js_calyx_CardinalSplineTo_initWithDuration, 3 });
    onConstructor("CatmullRomBy", { "create", js_CatmullRomActions_create<calyx::CatmullRomBy>, 2 });
    onPrototype("CatmullRomBy", { "initWithDuration", js_CatmullRomActions_initWithDuration<calyx::CatmullRomBy>, 2 });
    onConstructor("CatmullRomTo", { "create", js_CatmullRomActions_create<calyx::CatmullRomTo>, 2 });
    // CatmullRomTo uses the CatmullRomBy form too: that native finds the linked type of `this`
    // itself.
    onPrototype("CatmullRomTo", { "initWithDuration", js_CatmullRomActions_initWithDuration<calyx::CatmullRomBy>, 2 });

    // The wrapping natives, all defined on the ActionInterval prototype in one step.
    static const JsbNativeRow wrapping[] = {
        { "repeat", js_calyx_ActionInterval_repeat, 1 },
        { "repeatForever", js_calyx_ActionInterval_repeatForever, 0 },
        { "_speed", js_calyx_ActionInterval_speed, 1 },
        { "easing", js_calyx_ActionInterval_easing, 0 },
    };
    JS::RootedObject interval(cx, jsb_specifics_prototype(cx, global, "ActionInterval", caller));
    // This call takes the whole table at once, with no count passed.
    jsb_define_natives(cx, interval, wrapping, kJsbPrototypeFunctionFlags);

    onConstructor("Sequence", { "create", js_calyx_CCSequence_create, 0 });
    onConstructor("Spawn", { "create", js_calyx_CCSpawn_create, 0 });
    // CallFunc.create is backed by js_callFunc, which makes a CallFuncN.
    onConstructor("CallFunc", { "create", js_callFunc, 1 });
    onPrototype("CallFunc", { "initWithFunction", js_calyx_CallFunc_initWithFunction, 1 });
}
