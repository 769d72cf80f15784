#include "script/host/ScriptScheduling.h"

#include "engine/base/Array.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "script/host/ScriptingCore.h"

#include <cmath>
#include <vector>

namespace {

// Keyed by script objects, hashed by the engine's stable cell ids so keys
// survive moving collections; the host traces the keys.
using Registry = js::HashMap<JS::Heap<JSObject*>, calyx::__Array*, js::MovableCellHasher<JS::Heap<JSObject*>>,
                             js::SystemAllocPolicy>;

struct Registries {
    Registry byFunction;
    Registry byTarget;
    // Update wrappers of objects without an "update" method share the null key.
    calyx::__Array* nullFunction = nullptr;
};

Registries& registries()
{
    static Registries* r = new Registries();
    return *r;
}

calyx::__Array*& slotFor(Registry& registry, calyx::__Array*& nullSlot, JSObject* key, bool create)
{
    static calyx::__Array* none = nullptr;
    if (!key)
        return nullSlot;
    auto found = registry.lookupForAdd(key);
    if (found)
        return found->value();
    if (!create) {
        none = nullptr;
        return none;
    }
    if (!registry.add(found, key, nullptr)) {
        none = nullptr;
        return none;
    }
    return registry.lookup(key)->value();
}

void appendTo(Registry& registry, calyx::__Array*& nullSlot, JSObject* key, JSScheduleWrapper* wrapper)
{
    calyx::__Array*& list = slotFor(registry, nullSlot, key, true);
    if (!list) {
        list = new calyx::__Array();
        list->initWithCapacity(7);
    }
    list->addObject(wrapper);
}

calyx::__Array* listFor(Registry& registry, calyx::__Array* nullSlot, JSObject* key)
{
    if (!key)
        return nullSlot;
    auto found = registry.lookup(key);
    return found ? found->value() : nullptr;
}

// Removes the key's entry when its list is empty.
void dropIfEmpty(Registry& registry, calyx::__Array*& nullSlot, JSObject* key)
{
    if (!key) {
        if (nullSlot && nullSlot->count() == 0) {
            nullSlot->release();
            nullSlot = nullptr;
        }
        return;
    }
    auto found = registry.lookup(key);
    if (found && found->value()->count() == 0) {
        calyx::__Array* list = found->value();
        registry.remove(found);
        list->release();
    }
}

JSObject* functionKey(JSScheduleWrapper* wrapper)
{
    JS::Value fn = wrapper->getCallbackFunction();
    return fn.isObject() ? &fn.toObject() : nullptr;
}

} // namespace

JSScheduleWrapper::JSScheduleWrapper() = default;

JSScheduleWrapper::~JSScheduleWrapper()
{
    if (_scheduler) {
        // The scheduler must never call a destroyed wrapper.
        _scheduler->unscheduleAllForTarget(this);
        _scheduler->release();
    }
}

void JSScheduleWrapper::setScheduler(calyx::Scheduler* scheduler)
{
    if (scheduler == _scheduler)
        return;
    if (scheduler)
        scheduler->retain();
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
        _scheduler->release();
    }
    _scheduler = scheduler;
}

void JSScheduleWrapper::setPureJSTarget(JSObject* target)
{
    _pureJSTarget.set(target ? JS::ObjectValue(*target) : JS::UndefinedValue());
}

void JSScheduleWrapper::onTimer(float dt)
{
    if (!isLive())
        return;
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host || !host->getContext())
        return;
    JSContext* cx = host->getContext();
    // The script may unschedule this very callback: the wrapper stays alive
    // until the call has returned.
    retain();
    {
        JS::RootedValueArray<1> args(cx);
        args[0].setNumber(static_cast<double>(dt));
        call(args, true);
    }
    release();
}

void JSScheduleWrapper::update(float dt)
{
    if (!isLive())
        return;
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host || !host->getContext())
        return;
    JSContext* cx = host->getContext();
    retain();
    {
        JS::RootedValue owner(cx, getCallbackThis());
        if (owner.isObject()) {
            JS::RootedValueArray<1> args(cx);
            args[0].setNumber(static_cast<double>(dt));
            host->callOwnerMethod(owner, "update", args);
        }
    }
    release();
}

void JSScheduleWrapper::registerForFunction(JSObject* function, JSScheduleWrapper* wrapper)
{
    Registries& r = registries();
    appendTo(r.byFunction, r.nullFunction, function, wrapper);
}

void JSScheduleWrapper::registerForTarget(JSObject* target, JSScheduleWrapper* wrapper)
{
    Registries& r = registries();
    calyx::__Array* unused = nullptr;
    if (target)
        appendTo(r.byTarget, unused, target, wrapper);
}

calyx::__Array* JSScheduleWrapper::wrappersForFunction(JSObject* function)
{
    Registries& r = registries();
    return listFor(r.byFunction, r.nullFunction, function);
}

calyx::__Array* JSScheduleWrapper::wrappersForTarget(JSObject* target)
{
    if (!target)
        return nullptr;
    return listFor(registries().byTarget, nullptr, target);
}

void JSScheduleWrapper::removeWrapper(JSObject* target, JSScheduleWrapper* wrapper)
{
    Registries& r = registries();
    // Both lists may hold the last references: keep the wrapper until both
    // are done with it.
    wrapper->retain();
    calyx::__Array* unused = nullptr;
    if (calyx::__Array* list = wrappersForTarget(target)) {
        list->removeObject(wrapper);
        dropIfEmpty(r.byTarget, unused, target);
    }
    JSObject* function = functionKey(wrapper);
    if (calyx::__Array* list = wrappersForFunction(function); list && list->contains(wrapper)) {
        list->removeObject(wrapper);
        dropIfEmpty(r.byFunction, r.nullFunction, function);
    }
    wrapper->release();
}

void JSScheduleWrapper::removeAllForTarget(JSObject* target)
{
    Registries& r = registries();
    if (!target)
        return;
    auto found = r.byTarget.lookup(target);
    if (!found)
        return;
    calyx::__Array* targetList = found->value();
    r.byTarget.remove(found);
    std::vector<JSScheduleWrapper*> wrappers;
    for (int i = 0; i < targetList->count(); ++i)
        wrappers.push_back(static_cast<JSScheduleWrapper*>(targetList->getObjectAtIndex(i)));
    for (JSScheduleWrapper* wrapper : wrappers) {
        JSObject* function = functionKey(wrapper);
        if (calyx::__Array* list = wrappersForFunction(function); list && list->contains(wrapper)) {
            list->removeObject(wrapper);
            dropIfEmpty(r.byFunction, r.nullFunction, function);
        }
    }
    targetList->removeAllObjects();
    targetList->release();
}

void JSScheduleWrapper::removeAllWithMinPriority(int minPriority)
{
    Registries& r = registries();
    auto removes = [minPriority](JSScheduleWrapper* wrapper) {
        return !wrapper->isUpdateSchedule() || wrapper->getPriority() >= minPriority;
    };
    auto prune = [&](calyx::__Array* list) {
        std::vector<JSScheduleWrapper*> doomed;
        for (int i = 0; i < list->count(); ++i) {
            auto* wrapper = static_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i));
            if (removes(wrapper))
                doomed.push_back(wrapper);
        }
        for (JSScheduleWrapper* wrapper : doomed)
            list->removeObject(wrapper);
        return list->count() == 0;
    };
    for (Registry* registry : {&r.byFunction, &r.byTarget}) {
        for (Registry::Enum e(*registry); !e.empty(); e.popFront()) {
            if (prune(e.front().value())) {
                e.front().value()->release();
                e.removeFront();
            }
        }
    }
    if (r.nullFunction && prune(r.nullFunction)) {
        r.nullFunction->release();
        r.nullFunction = nullptr;
    }
}

void JSScheduleWrapper::clearRegistries()
{
    Registries& r = registries();
    // Emptying a list may destroy wrappers; collect the lists first.
    std::vector<calyx::__Array*> lists;
    for (Registry* registry : {&r.byFunction, &r.byTarget}) {
        for (auto e = registry->all(); !e.empty(); e.popFront())
            lists.push_back(e.front().value());
        registry->clear();
    }
    if (r.nullFunction)
        lists.push_back(r.nullFunction);
    r.nullFunction = nullptr;
    for (calyx::__Array* list : lists) {
        list->removeAllObjects();
        list->release();
    }
}

void JSScheduleWrapper::traceRegistries(JSTracer* trc)
{
    Registries& r = registries();
    for (Registry* registry : {&r.byFunction, &r.byTarget})
        for (auto e = registry->all(); !e.empty(); e.popFront())
            JS::TraceEdge(trc, &e.front().mutableKey(), "schedule registry key");
}

// --- natives --------------------------------------------------------------------

namespace {

constexpr unsigned kProtoFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

calyx::SEL_SCHEDULE timerSelector()
{
    return static_cast<calyx::SEL_SCHEDULE>(&JSScheduleWrapper::onTimer);
}

bool wrongCount(JSContext* cx, unsigned argc, int expected)
{
    return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", static_cast<int>(argc), expected);
}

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
    if (!JS::ToNumber(cx, value, &number) || std::isnan(number))
        return false;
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
    return value.isObject() && JS::IsCallable(&value.toObject());
}

// The wrapper of target T for callback F, made and registered when absent,
// bound to `scheduler`.
JSScheduleWrapper* findOrCreate(JS::HandleObject target, JS::HandleValue callback, calyx::Scheduler* scheduler,
                                calyx::Ref* nodeTarget, bool isUpdate, bool pureTargetWhenUnlinked)
{
    if (calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(target)) {
        for (int i = 0; i < list->count(); ++i) {
            auto* wrapper = static_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i));
            if (wrapper->getCallbackFunction() == callback.get()) {
                wrapper->setScheduler(scheduler);
                return wrapper;
            }
        }
    }
    auto* wrapper = new JSScheduleWrapper();
    wrapper->autorelease();
    wrapper->setCallbackThis(target ? JS::ObjectValue(*target) : JS::NullValue());
    wrapper->setCallbackFunction(callback);
    wrapper->setTarget(nodeTarget);
    wrapper->setUpdateSchedule(isUpdate);
    if (pureTargetWhenUnlinked && target && !js_proxy_find_by_jsobject(target))
        wrapper->setPureJSTarget(target);
    JSScheduleWrapper::registerForFunction(callback.isObject() ? &callback.toObject() : nullptr, wrapper);
    JSScheduleWrapper::registerForTarget(target, wrapper);
    wrapper->setScheduler(scheduler);
    return wrapper;
}

// The value of the target's "update" property; undefined when absent.
bool updateMethodOf(JSContext* cx, JS::HandleObject target, JS::MutableHandleValue out)
{
    out.setUndefined();
    bool has = false;
    if (!JS_HasProperty(cx, target, "update", &has))
        return false;
    if (has && !JS_GetProperty(cx, target, "update", out))
        return false;
    return true;
}

template <class T> T* nativeThis(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleObject obj)
{
    if (!args.computeThis(cx, obj))
        return nullptr;
    return jsb_native<T>(obj);
}

// The engine object behind `this` when exactly `expected` arguments came.
// Null after the failure was raised: first "Invalid Native Object" (reported
// under `native` at `line` when a name is given, else only thrown), then the
// wrong count.
template <class T>
T* nativeThisWithCount(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleObject obj, unsigned expected,
                       const char* native = nullptr, int line = 0)
{
    T* object = nativeThis<T>(cx, args, obj);
    if (!object) {
        if (native)
            jsb_report_failure(cx, __FILE__, line, native, "Invalid Native Object");
        else
            jsb_raise(cx, "Invalid Native Object");
        return nullptr;
    }
    if (args.length() != expected) {
        wrongCount(cx, args.length(), static_cast<int>(expected));
        return nullptr;
    }
    return object;
}

JSScheduleWrapper* firstUpdateWrapper(calyx::__Array* list)
{
    for (int i = 0; list && i < list->count(); ++i) {
        auto* wrapper = static_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i));
        if (wrapper->isUpdateSchedule())
            return wrapper;
    }
    return nullptr;
}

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
    if (JSScheduleWrapper* wrapper = firstUpdateWrapper(list)) {
        scheduler->unscheduleUpdate(wrapper);
        JSScheduleWrapper::removeWrapper(target, wrapper);
    }
}

// Unschedules every wrapper in the target's list and forgets them all.
void dropAllWrappers(calyx::Scheduler* scheduler, JS::HandleObject target, calyx::__Array* list)
{
    for (JSScheduleWrapper* wrapper : wrappersOf(list))
        scheduler->unscheduleAllForTarget(wrapper);
    JSScheduleWrapper::removeAllForTarget(target);
}

// The node natives without arguments that act on the node's own wrappers
// (its list may be null).
template <class F> bool forNodeWrappers(JSContext* cx, unsigned argc, JS::Value* vp, F&& apply)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* node = nativeThisWithCount<calyx::Node>(cx, args, &obj, 0);
    if (!node)
        return false;
    apply(node, obj, JSScheduleWrapper::wrappersForTarget(obj));
    return true;
}

} // namespace

bool js_CCNode_schedule(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc == 0)
        return jsb_raise(cx, "wrong number of arguments");
    float interval = 0;
    unsigned int repeat = calyx::kRepeatForever;
    float delay = 0;
    if ((argc >= 2 && !toFloat(cx, args[1], &interval)) || (argc >= 3 && !toRepeat(cx, args[2], &repeat))
        || (argc >= 4 && !toFloat(cx, args[3], &delay)) || !isCallable(args[0]))
        return JSB_REPORT_FAILURE(cx, "js_CCNode_schedule", "Error processing arguments");
    JS::RootedObject obj(cx);
    auto* node = nativeThis<calyx::Node>(cx, args, &obj);
    if (!node)
        return jsb_raise(cx, "Invalid Native Object");
    calyx::Scheduler* scheduler = node->getScheduler();
    JSScheduleWrapper* wrapper = findOrCreate(obj, args[0], scheduler, node, false, false);
    // More than four arguments: the extra ones are ignored.
    if (argc <= 2)
        scheduler->schedule(timerSelector(), wrapper, interval, !node->isRunning());
    else
        scheduler->schedule(timerSelector(), wrapper, interval, repeat, delay, !node->isRunning());
    args.rval().setUndefined();
    return true;
}

bool js_CCNode_scheduleOnce(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc == 0)
        return jsb_raise(cx, "wrong number of arguments");
    float delay = 0;
    if ((argc >= 2 && !toFloat(cx, args[1], &delay)) || !isCallable(args[0]))
        return JSB_REPORT_FAILURE(cx, "js_CCNode_scheduleOnce", "Error processing arguments");
    JS::RootedObject obj(cx);
    auto* node = nativeThis<calyx::Node>(cx, args, &obj);
    if (!node)
        return jsb_raise(cx, "Invalid Native Object");
    calyx::Scheduler* scheduler = node->getScheduler();
    JSScheduleWrapper* wrapper = findOrCreate(obj, args[0], scheduler, node, false, false);
    scheduler->schedule(timerSelector(), wrapper, 0, 0, delay, !node->isRunning());
    args.rval().setUndefined();
    return true;
}

namespace {
bool scheduleNodeUpdate(JSContext* cx, JS::CallArgs& args, JS::HandleObject obj, calyx::Node* node, int priority)
{
    JS::RootedValue update(cx);
    if (!updateMethodOf(cx, obj, &update))
        return false;
    JSScheduleWrapper* wrapper = findOrCreate(obj, update, node->getScheduler(), node, true, false);
    wrapper->setPriority(priority);
    node->getScheduler()->scheduleUpdate(wrapper, priority, !node->isRunning());
    args.rval().setUndefined();
    return true;
}
} // namespace

bool js_calyx_CCNode_scheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* node = nativeThisWithCount<calyx::Node>(cx, args, &obj, 0, "js_calyx_CCNode_scheduleUpdate", __LINE__);
    if (!node)
        return false;
    return scheduleNodeUpdate(cx, args, obj, node, 0);
}

bool js_calyx_CCNode_scheduleUpdateWithPriority(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* node
        = nativeThisWithCount<calyx::Node>(cx, args, &obj, 1, "js_calyx_CCNode_scheduleUpdateWithPriority", __LINE__);
    if (!node)
        return false;
    int priority = 0;
    if (!toInt32(cx, args[0], &priority))
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCNode_scheduleUpdateWithPriority", "Error processing arguments");
    return scheduleNodeUpdate(cx, args, obj, node, priority);
}

bool js_calyx_CCNode_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return forNodeWrappers(cx, argc, vp, [](calyx::Node* node, JS::HandleObject obj, calyx::__Array* list) {
        node->unscheduleUpdate();
        dropUpdateWrapper(node->getScheduler(), obj, list);
    });
}

bool js_CCNode_unschedule(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc != 1)
        return true;
    JS::RootedObject obj(cx);
    auto* node = nativeThis<calyx::Node>(cx, args, &obj);
    if (!node)
        return JSB_REPORT_FAILURE(cx, "js_CCNode_unschedule", "Invalid Native Object");
    if (!args[0].isObject()) {
        args.rval().setUndefined();
        return true;
    }
    for (JSScheduleWrapper* wrapper : wrappersOf(JSScheduleWrapper::wrappersForFunction(&args[0].toObject()))) {
        if (wrapper->getTarget() == node) {
            node->getScheduler()->unschedule(timerSelector(), wrapper);
            JSScheduleWrapper::removeWrapper(obj, wrapper);
            break;
        }
    }
    args.rval().setUndefined();
    return true;
}

bool js_CCNode_unscheduleAllSelectors(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return forNodeWrappers(cx, argc, vp, [](calyx::Node* node, JS::HandleObject obj, calyx::__Array* list) {
        node->unscheduleAllCallbacks();
        dropAllWrappers(node->getScheduler(), obj, list);
    });
}

bool js_CCScheduler_schedule(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc < 2)
        return jsb_raise(cx, "wrong number of arguments");
    float interval = 0;
    unsigned int repeat = calyx::kRepeatForever;
    float delay = 0;
    bool paused = false;
    if ((argc >= 3 && !toFloat(cx, args[2], &interval)) || (argc >= 4 && !toRepeat(cx, args[3], &repeat))
        || (argc >= 5 && !toFloat(cx, args[4], &delay)) || !args[0].isObject() || !isCallable(args[1]))
        return JSB_REPORT_FAILURE(cx, "js_CCScheduler_schedule", "Error processing arguments");
    if (argc >= 6)
        paused = JS::ToBoolean(args[5]);
    JS::RootedObject obj(cx);
    auto* scheduler = nativeThis<calyx::Scheduler>(cx, args, &obj);
    if (!scheduler)
        return jsb_raise(cx, "Invalid Native Object");
    JS::RootedObject target(cx, &args[0].toObject());
    JSScheduleWrapper* wrapper = findOrCreate(target, args[1], scheduler, nullptr, false, true);
    scheduler->schedule(timerSelector(), wrapper, interval, repeat, delay, paused);
    args.rval().setUndefined();
    return true;
}

bool js_CCScheduler_unscheduleCallbackForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* scheduler = nativeThisWithCount<calyx::Scheduler>(cx, args, &obj, 2);
    if (!scheduler)
        return false;
    if (!args[0].isObject())
        return true;
    JS::RootedObject target(cx, &args[0].toObject());
    calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(target);
    if (!list)
        return true;
    for (JSScheduleWrapper* wrapper : wrappersOf(list)) {
        if (wrapper->getCallbackFunction() == args[1].get()) {
            scheduler->unschedule(timerSelector(), wrapper);
            JSScheduleWrapper::removeWrapper(target, wrapper);
            break;
        }
    }
    args.rval().setUndefined();
    return true;
}

bool js_CCScheduler_scheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (argc == 0)
        return jsb_raise(cx, "wrong number of arguments");
    int priority = 0;
    if ((argc >= 2 && !toInt32(cx, args[1], &priority)) || !args[0].isObject())
        return JSB_REPORT_FAILURE(cx, "js_CCScheduler_scheduleUpdateForTarget", "Error processing arguments");
    const bool paused = argc >= 3 && JS::ToBoolean(args[2]);
    JS::RootedObject obj(cx);
    auto* scheduler = nativeThis<calyx::Scheduler>(cx, args, &obj);
    if (!scheduler)
        return jsb_raise(cx, "Invalid Native Object");
    JS::RootedObject target(cx, &args[0].toObject());
    JS::RootedValue update(cx);
    if (!updateMethodOf(cx, target, &update))
        return false;
    JSScheduleWrapper* wrapper = findOrCreate(target, update, scheduler, nullptr, true, true);
    wrapper->setPriority(priority);
    scheduler->scheduleUpdate(wrapper, priority, paused);
    args.rval().setUndefined();
    return true;
}

namespace {
// The scheduler natives that take one target and act on its list.
template <class F> bool forTargetList(JSContext* cx, unsigned argc, JS::Value* vp, F&& apply)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* scheduler = nativeThisWithCount<calyx::Scheduler>(cx, args, &obj, 1);
    if (!scheduler)
        return false;
    if (!args[0].isObject())
        return true;
    JS::RootedObject target(cx, &args[0].toObject());
    calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(target);
    if (!list)
        return true;
    apply(scheduler, target, list);
    args.rval().setUndefined();
    return true;
}
} // namespace

bool js_CCScheduler_unscheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return forTargetList(cx, argc, vp, dropUpdateWrapper);
}

bool js_CCScheduler_unscheduleAllCallbacksForTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return forTargetList(cx, argc, vp, dropAllWrappers);
}

bool js_CCScheduler_pauseTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return forTargetList(cx, argc, vp, [](calyx::Scheduler* scheduler, JS::HandleObject, calyx::__Array* list) {
        for (JSScheduleWrapper* wrapper : wrappersOf(list))
            scheduler->pauseTarget(wrapper);
    });
}

bool js_CCScheduler_resumeTarget(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return forTargetList(cx, argc, vp, [](calyx::Scheduler* scheduler, JS::HandleObject, calyx::__Array* list) {
        for (JSScheduleWrapper* wrapper : wrappersOf(list))
            scheduler->resumeTarget(wrapper);
    });
}

bool js_calyx_CCScheduler_unscheduleAll(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* scheduler
        = nativeThisWithCount<calyx::Scheduler>(cx, args, &obj, 0, "js_calyx_CCScheduler_unscheduleAll", __LINE__);
    if (!scheduler)
        return false;
    scheduler->unscheduleAllCallbacks();
    JSScheduleWrapper::clearRegistries();
    args.rval().setUndefined();
    return true;
}

bool js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    constexpr const char* name = "js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority";
    JS::RootedObject obj(cx);
    auto* scheduler = nativeThisWithCount<calyx::Scheduler>(cx, args, &obj, 1, name, __LINE__);
    if (!scheduler)
        return false;
    int priority = 0;
    if (!toInt32(cx, args[0], &priority))
        return JSB_REPORT_FAILURE(cx, name, "Error processing arguments");
    scheduler->unscheduleAllCallbacksWithMinPriority(priority);
    JSScheduleWrapper::removeAllWithMinPriority(priority);
    args.rval().setUndefined();
    return true;
}

bool js_CCScheduler_isTargetPaused(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    JS::RootedObject obj(cx);
    auto* scheduler
        = nativeThisWithCount<calyx::Scheduler>(cx, args, &obj, 1, "js_calyx_CCScheduler_isTargetPaused", __LINE__);
    if (!scheduler)
        return false;
    bool paused = false;
    if (args[0].isObject()) {
        calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(&args[0].toObject());
        if (list && list->count() > 0)
            paused = scheduler->isTargetPaused(list->getObjectAtIndex(0));
    }
    args.rval().setBoolean(paused);
    return true;
}

bool jsb_register_schedule_natives(JSContext* cx, JS::HandleObject nodeProto, JS::HandleObject schedulerProto)
{
    static const JSFunctionSpec nodeFunctions[] = {
        JS_FN("schedule", js_CCNode_schedule, 1, kProtoFlags),
        JS_FN("scheduleOnce", js_CCNode_scheduleOnce, 1, kProtoFlags),
        JS_FN("scheduleUpdateWithPriority", js_calyx_CCNode_scheduleUpdateWithPriority, 1, kProtoFlags),
        JS_FN("unscheduleUpdate", js_calyx_CCNode_unscheduleUpdate, 0, kProtoFlags),
        JS_FN("scheduleUpdate", js_calyx_CCNode_scheduleUpdate, 0, kProtoFlags),
        JS_FN("unschedule", js_CCNode_unschedule, 1, kProtoFlags),
        JS_FN("unscheduleAllCallbacks", js_CCNode_unscheduleAllSelectors, 0, kProtoFlags),
        JS_FS_END,
    };
    static const JSFunctionSpec schedulerFunctions[] = {
        JS_FN("pauseTarget", js_CCScheduler_pauseTarget, 1, kProtoFlags),
        JS_FN("resumeTarget", js_CCScheduler_resumeTarget, 1, kProtoFlags),
        JS_FN("isTargetPaused", js_CCScheduler_isTargetPaused, 1, kProtoFlags),
        JS_FN("scheduleUpdateForTarget", js_CCScheduler_scheduleUpdateForTarget, 1, kProtoFlags),
        JS_FN("unscheduleUpdateForTarget", js_CCScheduler_unscheduleUpdateForTarget, 1, kProtoFlags),
        JS_FN("scheduleCallbackForTarget", js_CCScheduler_schedule, 2, kProtoFlags),
        JS_FN("unscheduleCallbackForTarget", js_CCScheduler_unscheduleCallbackForTarget, 2, kProtoFlags),
        JS_FN("unscheduleAllCallbacksForTarget", js_CCScheduler_unscheduleAllCallbacksForTarget, 1, kProtoFlags),
        JS_FN("unscheduleAllCallbacks", js_calyx_CCScheduler_unscheduleAll, 0, kProtoFlags),
        JS_FN("unscheduleAllCallbacksWithMinPriority", js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority, 1,
              kProtoFlags),
        JS_FS_END,
    };
    if (nodeProto && !JS_DefineFunctions(cx, nodeProto, nodeFunctions))
        return false;
    if (schedulerProto && !JS_DefineFunctions(cx, schedulerProto, schedulerFunctions))
        return false;
    return true;
}

namespace {
// The prototype of cc.<name>, or null when that class is not registered.
JSObject* classPrototype(JSContext* cx, JS::HandleObject cc, const char* name)
{
    JS::RootedValue ctor(cx);
    if (!JS_GetProperty(cx, cc, name, &ctor) || !ctor.isObject()) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    JS::RootedObject ctorObj(cx, &ctor.toObject());
    JS::RootedValue proto(cx);
    if (!JS_GetProperty(cx, ctorObj, "prototype", &proto) || !proto.isObject()) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    return &proto.toObject();
}
} // namespace

void jsb_register_host_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedValue ccValue(cx);
    if (!JS_GetProperty(cx, global, "cc", &ccValue) || !ccValue.isObject())
        return;
    JS::RootedObject cc(cx, &ccValue.toObject());
    jsb_register_touch_delegate(cx, cc);
    JS::RootedObject nodeProto(cx, classPrototype(cx, cc, "Node"));
    JS::RootedObject schedulerProto(cx, classPrototype(cx, cc, "Scheduler"));
    jsb_register_schedule_natives(cx, nodeProto, schedulerProto);
}
