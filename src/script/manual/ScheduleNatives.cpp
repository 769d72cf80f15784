/*
 * Binds the script-side scheduling calls of nodes and schedulers to the engine scheduler. Each
 * native converts its arguments and finds its native self through Call. It then takes a
 * JSScheduleWrapper from findOrCreate for the script object and function, and hands that wrapper
 * to the scheduler as the scheduled target. The unschedule natives find wrappers through
 * wrappersForTarget or wrappersForFunction, stop them in the scheduler, and only then remove them
 * from the wrapper registry. forNodeWrappers and forTargetList share the prologue of the natives
 * that act on a whole list, and jsb_register_schedule_natives installs every native on the two
 * prototypes.
 */
#include "script/manual/ScheduleNatives.h"

#include "engine/base/Array.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "script/host/Binding.h"
#include "script/host/ScriptScheduling.h"
#include "script/manual/SpecificsSupport.h"

#include <cmath>
#include <vector>

using jsb::Call;
using jsb::Report;

namespace {

// Uses the script ToNumber conversion, so "1.5" gives 1.5f and true gives 1.0f, then narrows the
// double to float. Returns false only when ToNumber itself fails, leaving its exception for the
// caller.
bool toFloat(JSContext* cx, JS::HandleValue value, float* out)
{
    double number;
    if (!JS::ToNumber(cx, value, &number))
        return false;
    *out = static_cast<float>(number);
    return true;
}

// Truncated toward zero and clamped to 0 .. 4294967295 (NaN gives 0).
bool toRepeat(JSContext* cx, JS::HandleValue value, unsigned int* out)
{
    double number;
    if (!JS::ToNumber(cx, value, &number))
        return false;
    // Worked cases: -3 and -Infinity give 0, 2.9 gives 2, and 1e12 or +Infinity give 4294967295.
    if (std::isnan(number) || number <= 0)
        *out = 0;
    else if (number >= 4294967295.0)
        *out = 4294967295u;
    else
        *out = static_cast<unsigned int>(std::trunc(number));
    return true;
}

// Truncated toward zero and saturated; NaN refuses.
bool toInt32(JSContext* cx, JS::HandleValue value, int* out)
{
    double number;
    // A refused NaN makes every caller report an argument error, so a priority of NaN never
    // reaches the scheduler.
    if (!JS::ToNumber(cx, value, &number) || std::isnan(number))
        return false;
    // Worked cases: 3.7 gives 3, -3.7 gives -3, 1e10 gives 2147483647, -1e10 gives -2147483648.
    if (number >= 2147483647.0)
        *out = 2147483647;
    else if (number <= -2147483648.0)
        *out = -2147483647 - 1;
    else
        *out = static_cast<int>(std::trunc(number));
    return true;
}

bool isCallable(JS::HandleValue value)
{
    // Null, numbers and strings are never callable; only objects are tested further.
    return value.isObject() && JS::IsCallable(&value.toObject());
}

// The value of the target's "update" property; undefined when absent.
bool updateMethodOf(JSContext* cx, JS::HandleObject target, JS::MutableHandleValue out)
{
    // A lookup that throws returns false with the exception pending. A missing "update"
    // (HasProperty also searches the prototype chain) leaves undefined, and callers still pass
    // that undefined on to findOrCreate.
    out.setUndefined();
    bool has = false;
    if (!JS_HasProperty(cx, target, "update", &has))
        return false;
    if (has && !JS_GetProperty(cx, target, "update", out))
        return false;
    return true;
}

// Returns the first wrapper marked as an update schedule, or null for a null or empty list. Every
// list element is taken to be a JSScheduleWrapper.
JSScheduleWrapper* firstUpdateWrapper(calyx::__Array* list)
{
    for (int i = 0; list && i < list->count(); ++i) {
        auto* wrapper = static_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i));
        if (wrapper->isUpdateSchedule())
            return wrapper;
    }
    return nullptr;
}

// Copies the pointers out so that callers loop over this copy, not over the registry list that
// they go on to change.
std::vector<JSScheduleWrapper*> wrappersOf(calyx::__Array* list)
{
    std::vector<JSScheduleWrapper*> out;
    for (int i = 0; list && i < list->count(); ++i)
        out.push_back(static_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i)));
    return out;
}

// Unschedules and forgets the update wrapper in the target's list, if any.
void dropUpdateWrapper(calyx::Scheduler* scheduler, JS::HandleObject target, calyx::__Array* list)
{
    // Only the first update wrapper is dropped; unscheduling comes before removal, while the
    // wrapper is still registered.
    if (JSScheduleWrapper* wrapper = firstUpdateWrapper(list)) {
        scheduler->unscheduleUpdate(wrapper);
        JSScheduleWrapper::removeWrapper(target, wrapper);
    }
}

// Unschedules every wrapper in the target's list and forgets them all.
void dropAllWrappers(calyx::Scheduler* scheduler, JS::HandleObject target, calyx::__Array* list)
{
    // Each wrapper is the scheduler's target, not the script object, so every wrapper is
    // unscheduled one by one before the registry forgets the target.
    for (JSScheduleWrapper* wrapper : wrappersOf(list))
        scheduler->unscheduleAllForTarget(wrapper);
    JSScheduleWrapper::removeAllForTarget(target);
}

// The node natives without arguments that act on the node's own wrappers
// (its list may be null).
template <class F> bool forNodeWrappers(Call& call, F&& apply)
{
    // The result is set to undefined before the self check, so every path, failing ones included,
    // returns undefined.
    call.args().rval().setUndefined();
    auto* node = call.selfWithCount<calyx::Node>(0, Report::Raised);
    if (!node)
        return false;
    JS::RootedObject obj(call.cx(), call.thisObject());
    // A null list is passed on as is; the drop helpers handle it because their loops stop at once
    // on null.
    apply(node, obj, JSScheduleWrapper::wrappersForTarget(obj));
    return true;
}

// Shared tail of the two node update natives. The priority is both stored on the wrapper and given
// to the scheduler.
bool scheduleNodeUpdate(Call& call, calyx::Node* node, int priority)
{
    JS::RootedObject obj(call.cx(), call.thisObject());
    JS::RootedValue update(call.cx());
    if (!updateMethodOf(call.cx(), obj, &update))
        return false;
    JSScheduleWrapper* wrapper = JSScheduleWrapper::findOrCreate(obj, update, node->getScheduler(), node, true, false);
    wrapper->setPriority(priority);
    // A node that is not running gets its update schedule in paused state.
    node->getScheduler()->scheduleUpdate(wrapper, priority, !node->isRunning());
    return call.done();
}

// The scheduler natives that take one target and act on its list.
template <class F> bool forTargetList(Call& call, F&& apply)
{
    call.args().rval().setUndefined();
    auto* scheduler = call.selfWithCount<calyx::Scheduler>(1, Report::Raised);
    if (!scheduler)
        return false;
    // A target that is not an object is not an error: the native returns true with undefined.
    if (!call.arg(0).isObject())
        return true;
    JS::RootedObject target(call.cx(), &call.arg(0).toObject());
    calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(target);
    // A target with no wrapper list is likewise skipped without error.
    if (list)
        apply(scheduler, target, list);
    return true;
}

} // namespace

// Script form is schedule(callback, interval, repeat, delay), with defaults interval 0, repeat
// kRepeatForever and delay 0. All numbers are converted before the callable check and before the
// self lookup.
bool js_CCNode_schedule(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCNode_schedule");
    call.args().rval().setUndefined();
    if (argc == 0)
        return call.fail(jsb::Text::WrongNumberOfArguments, Report::Raised);
    float interval = 0;
    unsigned int repeat = calyx::kRepeatForever;
    float delay = 0;
    // Each conversion runs only if its argument is present. For example schedule(f, 0.5, 3, 1)
    // gives interval 0.5, repeat 3 and delay 1.
    if ((argc >= 2 && !toFloat(cx, call.arg(1), &interval)) || (argc >= 3 && !toRepeat(cx, call.arg(2), &repeat))
        || (argc >= 4 && !toFloat(cx, call.arg(3), &delay)) || !isCallable(call.arg(0)))
        return call.argumentsError(Report::Logged);
    auto* node = call.self<calyx::Node>(Report::Raised);
    if (!node)
        return false;
    // Refused times are logged by the scheduler; no wrapper is made for them.
    if (!calyx::Scheduler::acceptsTimerTimes(interval, delay))
        return call.done();
    JS::RootedObject obj(cx, call.thisObject());
    calyx::Scheduler* scheduler = node->getScheduler();
    JSScheduleWrapper* wrapper = JSScheduleWrapper::findOrCreate(obj, call.arg(0), scheduler, node, false, false);
    // More than four arguments: the extra ones are ignored.
    if (argc <= 2)
        scheduler->schedule(JSScheduleWrapper::timerSelector(), wrapper, interval, !node->isRunning());
    else
        scheduler->schedule(JSScheduleWrapper::timerSelector(), wrapper, interval, repeat, delay, !node->isRunning());
    return call.done();
}

// Script form is scheduleOnce(callback, delay), with delay 0 when absent. The checks run in the
// same order as schedule.
bool js_CCNode_scheduleOnce(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCNode_scheduleOnce");
    call.args().rval().setUndefined();
    if (argc == 0)
        return call.fail(jsb::Text::WrongNumberOfArguments, Report::Raised);
    float delay = 0;
    if ((argc >= 2 && !toFloat(cx, call.arg(1), &delay)) || !isCallable(call.arg(0)))
        return call.argumentsError(Report::Logged);
    auto* node = call.self<calyx::Node>(Report::Raised);
    if (!node)
        return false;
    if (!calyx::Scheduler::acceptsTimerTimes(0, delay))
        return call.done();
    JS::RootedObject obj(cx, call.thisObject());
    calyx::Scheduler* scheduler = node->getScheduler();
    JSScheduleWrapper* wrapper = JSScheduleWrapper::findOrCreate(obj, call.arg(0), scheduler, node, false, false);
    // Interval 0 and repeat 0 are passed with the given delay.
    scheduler->schedule(JSScheduleWrapper::timerSelector(), wrapper, 0, 0, delay, !node->isRunning());
    return call.done();
}

bool js_calyx_CCNode_scheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_scheduleUpdate");
    call.args().rval().setUndefined();
    // Failures here are logged rather than raised, unlike the timer natives.
    auto* node = call.selfWithCount<calyx::Node>(0, Report::Logged);
    if (!node)
        return false;
    return scheduleNodeUpdate(call, node, 0);
}

bool js_calyx_CCNode_scheduleUpdateWithPriority(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_scheduleUpdateWithPriority");
    call.args().rval().setUndefined();
    auto* node = call.selfWithCount<calyx::Node>(1, Report::Logged);
    if (!node)
        return false;
    int priority = 0;
    // A NaN or a throwing conversion is an argument error; other numbers saturate, so 1e10 becomes
    // 2147483647.
    if (!toInt32(cx, call.arg(0), &priority))
        return call.argumentsError(Report::Logged);
    return scheduleNodeUpdate(call, node, priority);
}

bool js_calyx_CCNode_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCNode_unscheduleUpdate");
    // The node's own update is stopped first, then the script update wrapper is dropped from the
    // scheduler and the registry.
    return forNodeWrappers(call, [](calyx::Node* node, JS::HandleObject obj, calyx::__Array* list) {
        node->unscheduleUpdate();
        dropUpdateWrapper(node->getScheduler(), obj, list);
    });
}

bool js_CCNode_unschedule(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCNode_unschedule");
    call.args().rval().setUndefined();
    // Any count other than one argument returns undefined without error or log.
    if (argc != 1)
        return true;
    auto* node = call.self<calyx::Node>(Report::Logged);
    if (!node)
        return false;
    if (!call.arg(0).isObject())
        return true;
    JS::RootedObject obj(cx, call.thisObject());
    // The wrappers are found by the function object, and the first one whose target is this node
    // is the only one unscheduled and removed.
    for (JSScheduleWrapper* wrapper : wrappersOf(JSScheduleWrapper::wrappersForFunction(&call.arg(0).toObject()))) {
        if (wrapper->getTarget() == node) {
            node->getScheduler()->unschedule(JSScheduleWrapper::timerSelector(), wrapper);
            JSScheduleWrapper::removeWrapper(obj, wrapper);
            break;
        }
    }
    return true;
}

bool js_CCNode_unscheduleAllSelectors(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCNode_unscheduleAllSelectors");
    // The node's own callbacks are stopped first, then every script wrapper of this node is
    // dropped.
    return forNodeWrappers(call, [](calyx::Node* node, JS::HandleObject obj, calyx::__Array* list) {
        node->unscheduleAllCallbacks();
        dropAllWrappers(node->getScheduler(), obj, list);
    });
}

// Script form is scheduleCallbackForTarget(target, callback, interval, repeat, delay, paused).
// Unlike the node form, the full scheduler overload is always used, with no node attached.
bool js_CCScheduler_schedule(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_schedule");
    call.args().rval().setUndefined();
    if (argc < 2)
        return call.fail(jsb::Text::WrongNumberOfArguments, Report::Raised);
    float interval = 0;
    unsigned int repeat = calyx::kRepeatForever;
    float delay = 0;
    if ((argc >= 3 && !toFloat(cx, call.arg(2), &interval)) || (argc >= 4 && !toRepeat(cx, call.arg(3), &repeat))
        || (argc >= 5 && !toFloat(cx, call.arg(4), &delay)) || !call.arg(0).isObject() || !isCallable(call.arg(1)))
        return call.argumentsError(Report::Logged);
    // A missing sixth argument means not paused; otherwise any value is taken by its truthiness.
    const bool paused = argc >= 6 && JS::ToBoolean(call.arg(5));
    auto* scheduler = call.self<calyx::Scheduler>(Report::Raised);
    if (!scheduler)
        return false;
    if (!calyx::Scheduler::acceptsTimerTimes(interval, delay))
        return call.done();
    JS::RootedObject target(cx, &call.arg(0).toObject());
    // The node is null and the last flag is true here, while the node natives pass false.
    JSScheduleWrapper* wrapper = JSScheduleWrapper::findOrCreate(target, call.arg(1), scheduler, nullptr, false, true);
    scheduler->schedule(JSScheduleWrapper::timerSelector(), wrapper, interval, repeat, delay, paused);
    return call.done();
}

bool js_CCScheduler_unscheduleCallbackForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_unscheduleCallbackForTarget");
    call.args().rval().setUndefined();
    // Both the target and the callback are required.
    auto* scheduler = call.selfWithCount<calyx::Scheduler>(2, Report::Raised);
    if (!scheduler)
        return false;
    if (!call.arg(0).isObject())
        return true;
    JS::RootedObject target(cx, &call.arg(0).toObject());
    for (JSScheduleWrapper* wrapper : wrappersOf(JSScheduleWrapper::wrappersForTarget(target))) {
        // The callback is compared by identity with the stored value: only the same function
        // object matches, and at most one wrapper is removed.
        if (wrapper->getCallbackFunction() == call.arg(1).get()) {
            scheduler->unschedule(JSScheduleWrapper::timerSelector(), wrapper);
            JSScheduleWrapper::removeWrapper(target, wrapper);
            break;
        }
    }
    return true;
}

// Script form is scheduleUpdateForTarget(target, priority, paused). The update function is read
// from the target's "update" property.
bool js_CCScheduler_scheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_scheduleUpdateForTarget");
    call.args().rval().setUndefined();
    if (argc == 0)
        return call.fail(jsb::Text::WrongNumberOfArguments, Report::Raised);
    int priority = 0;
    if ((argc >= 2 && !toInt32(cx, call.arg(1), &priority)) || !call.arg(0).isObject())
        return call.argumentsError(Report::Logged);
    // As in scheduleCallbackForTarget, paused is false unless a third argument is truthy.
    const bool paused = argc >= 3 && JS::ToBoolean(call.arg(2));
    auto* scheduler = call.self<calyx::Scheduler>(Report::Raised);
    if (!scheduler)
        return false;
    JS::RootedObject target(cx, &call.arg(0).toObject());
    JS::RootedValue update(cx);
    if (!updateMethodOf(cx, target, &update))
        return false;
    JSScheduleWrapper* wrapper = JSScheduleWrapper::findOrCreate(target, update, scheduler, nullptr, true, true);
    wrapper->setPriority(priority);
    scheduler->scheduleUpdate(wrapper, priority, paused);
    return call.done();
}

bool js_CCScheduler_unscheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_unscheduleUpdateForTarget");
    // dropUpdateWrapper already has the signature forTargetList expects, so it is passed directly.
    return forTargetList(call, dropUpdateWrapper);
}

bool js_CCScheduler_unscheduleAllCallbacksForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_unscheduleAllCallbacksForTarget");
    return forTargetList(call, dropAllWrappers);
}

bool js_CCScheduler_pauseTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_pauseTarget");
    // Every wrapper of the target is paused on its own, since each one is a separate scheduler
    // target.
    return forTargetList(call, [](calyx::Scheduler* scheduler, JS::HandleObject, calyx::__Array* list) {
        for (JSScheduleWrapper* wrapper : wrappersOf(list))
            scheduler->pauseTarget(wrapper);
    });
}

bool js_CCScheduler_resumeTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_CCScheduler_resumeTarget");
    return forTargetList(call, [](calyx::Scheduler* scheduler, JS::HandleObject, calyx::__Array* list) {
        for (JSScheduleWrapper* wrapper : wrappersOf(list))
            scheduler->resumeTarget(wrapper);
    });
}

bool js_calyx_CCScheduler_unscheduleAll(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCScheduler_unscheduleAll");
    call.args().rval().setUndefined();
    auto* scheduler = call.selfWithCount<calyx::Scheduler>(0, Report::Logged);
    if (!scheduler)
        return false;
    // Everything is stopped in the scheduler first, then the registries of all targets are
    // cleared.
    scheduler->unscheduleAllCallbacks();
    JSScheduleWrapper::clearRegistries();
    return true;
}

bool js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority");
    call.args().rval().setUndefined();
    auto* scheduler = call.selfWithCount<calyx::Scheduler>(1, Report::Logged);
    if (!scheduler)
        return false;
    int priority = 0;
    if (!toInt32(cx, call.arg(0), &priority))
        return call.argumentsError(Report::Logged);
    // The same priority bound is applied to the scheduler and to the wrapper registry, keeping the
    // two in step.
    scheduler->unscheduleAllCallbacksWithMinPriority(priority);
    JSScheduleWrapper::removeAllWithMinPriority(priority);
    return true;
}

bool js_CCScheduler_isTargetPaused(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCScheduler_isTargetPaused");
    call.args().rval().setUndefined();
    auto* scheduler = call.selfWithCount<calyx::Scheduler>(1, Report::Logged);
    if (!scheduler)
        return false;
    bool paused = false;
    // Only the first wrapper of the target is asked. A target with no wrappers, or a target that
    // is not an object, reads as not paused.
    if (call.arg(0).isObject()) {
        calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(&call.arg(0).toObject());
        if (list && list->count() > 0)
            paused = scheduler->isTargetPaused(list->getObjectAtIndex(0));
    }
    return call.result(paused);
}

void jsb_register_schedule_natives(JSContext* cx, JS::HandleObject nodeProto, JS::HandleObject schedulerProto)
{
    // Each row gives the script name, the native and its declared arity. The script name
    // "unscheduleAllCallbacks" maps to js_CCNode_unscheduleAllSelectors.
    static const JsbNativeRow nodeFunctions[] = {
        { "schedule", js_CCNode_schedule, 1 },
        { "scheduleOnce", js_CCNode_scheduleOnce, 1 },
        { "scheduleUpdateWithPriority", js_calyx_CCNode_scheduleUpdateWithPriority, 1 },
        { "unscheduleUpdate", js_calyx_CCNode_unscheduleUpdate, 0 },
        { "scheduleUpdate", js_calyx_CCNode_scheduleUpdate, 0 },
        { "unschedule", js_CCNode_unschedule, 1 },
        { "unscheduleAllCallbacks", js_CCNode_unscheduleAllSelectors, 0 },
    };
    // Here "scheduleCallbackForTarget" is served by js_CCScheduler_schedule.
    static const JsbNativeRow schedulerFunctions[] = {
        { "pauseTarget", js_CCScheduler_pauseTarget, 1 },
        { "resumeTarget", js_CCScheduler_resumeTarget, 1 },
        { "isTargetPaused", js_CCScheduler_isTargetPaused, 1 },
        { "scheduleUpdateForTarget", js_CCScheduler_scheduleUpdateForTarget, 1 },
        { "unscheduleUpdateForTarget", js_CCScheduler_unscheduleUpdateForTarget, 1 },
        { "scheduleCallbackForTarget", js_CCScheduler_schedule, 1 },
        { "unscheduleCallbackForTarget", js_CCScheduler_unscheduleCallbackForTarget, 1 },
        { "unscheduleAllCallbacksForTarget", js_CCScheduler_unscheduleAllCallbacksForTarget, 1 },
        { "unscheduleAllCallbacks", js_calyx_CCScheduler_unscheduleAll, 1 },
        { "unscheduleAllCallbacksWithMinPriority", js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority, 1 },
    };
    jsb_define_natives(cx, nodeProto, nodeFunctions, kJsbPrototypeFunctionFlags);
    jsb_define_natives(cx, schedulerProto, schedulerFunctions, kJsbPrototypeFunctionFlags);
}
