/*
 * Keeps every script schedule findable from two registries, one keyed by callback function and one
 * by script target, plus a separate list for wrappers whose callback is no object. findOrCreate
 * reuses or makes a wrapper, registers it in both, and binds it to a scheduler, whose ticks come
 * back through onTimer or update. The removal functions keep both registries in step and drop a
 * key once its list is empty. The first registration installs this module's tracer, shutdown step
 * and lifecycle step with the host, so paused, resumed and cleaned-up nodes carry their schedules
 * along.
 */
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

// Made on first use and never deleted, so the registries are never destroyed at process exit.
Registries& registries()
{
    static Registries* r = new Registries();
    return *r;
}

// Answers a reference to the list slot for `key`: nullSlot for a null key, the map entry's value
// when present, or a scratch static reset to null when absent and not created (or when adding
// fails); the reference points into the map and may not survive a later add or remove.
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
    // Looked up again after the add so the reference is taken from the table as it now stands.
    return registry.lookup(key)->value();
}

void appendTo(Registry& registry, calyx::__Array*& nullSlot, JSObject* key, JSScheduleWrapper* wrapper)
{
    calyx::__Array*& list = slotFor(registry, nullSlot, key, true);
    // A key's list is made on its first wrapper, so every registry entry holds a non-null list.
    if (!list) {
        list = new calyx::__Array();
        list->initWithCapacity(7);
    }
    list->addObject(wrapper);
}

calyx::__Array* listFor(Registry& registry, calyx::__Array* nullSlot, JSObject* key)
{
    // Reads without creating; callers for the target registry pass a null slot, so a null target
    // finds nothing.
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
    // Only an emptied list goes; the entry is removed before its list is released.
    if (found && found->value()->count() == 0) {
        calyx::__Array* list = found->value();
        registry.remove(found);
        list->release();
    }
}

JSObject* functionKey(JSScheduleWrapper* wrapper)
{
    // A wrapper whose callback is no object is filed under the null key.
    JS::Value fn = wrapper->getCallbackFunction();
    return fn.isObject() ? &fn.toObject() : nullptr;
}

void installClientSteps();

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
    // The new scheduler is retained before the old one is left, and the wrapper is unscheduled
    // from the old one so it stays in no scheduler it does not retain.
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
        // A `this` that is not an object skips the call entirely.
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
    // Installed before the first key enters a registry, so tracing covers every key.
    installClientSteps();
    Registries& r = registries();
    appendTo(r.byFunction, r.nullFunction, function, wrapper);
}

void JSScheduleWrapper::registerForTarget(JSObject* target, JSScheduleWrapper* wrapper)
{
    installClientSteps();
    Registries& r = registries();
    // A null target is not registered; the local scratch slot keeps a null target away from the
    // function registry's null list.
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
    // The function key is taken from the wrapper's callback as it is now; contains guards against
    // a list that does not hold this wrapper.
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
    // The entry leaves the registry first, but targetList still holds every wrapper until
    // removeAllObjects, so none can be destroyed while the function lists are pruned.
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
    // Every timer goes; update wrappers go only at or above the priority, e.g. with minPriority 0
    // an update at -1 stays and one at 0 goes.
    auto removes = [minPriority](JSScheduleWrapper* wrapper) {
        return !wrapper->isUpdateSchedule() || wrapper->getPriority() >= minPriority;
    };
    auto prune = [&](calyx::__Array* list) {
        // Collected first so removal does not shift the indices being walked.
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
    for (Registry* registry : { &r.byFunction, &r.byTarget }) {
        // Registry::Enum allows removing the current entry while walking; an emptied list is
        // released before its entry is removed.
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
    for (Registry* registry : { &r.byFunction, &r.byTarget }) {
        for (auto e = registry->all(); !e.empty(); e.popFront())
            lists.push_back(e.front().value());
        // The maps are emptied before any list is emptied, so a wrapper destroyed meanwhile finds
        // no registry entry pointing at a dying list.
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
    for (Registry* registry : { &r.byFunction, &r.byTarget })
        for (auto e = registry->all(); !e.empty(); e.popFront())
            JS::TraceEdge(trc, &e.front().mutableKey(), "schedule registry key");
}

calyx::SEL_SCHEDULE JSScheduleWrapper::timerSelector()
{
    return static_cast<calyx::SEL_SCHEDULE>(&JSScheduleWrapper::onTimer);
}

JSScheduleWrapper* JSScheduleWrapper::findOrCreate(JS::HandleObject target, JS::HandleValue callback,
    calyx::Scheduler* scheduler, calyx::Ref* nodeTarget, bool isUpdate, bool pureTargetWhenUnlinked)
{
    // Reuse needs the same target and an identical callback value; a null target has no list, so
    // it always gets a new wrapper.
    if (calyx::__Array* list = wrappersForTarget(target)) {
        for (int i = 0; i < list->count(); ++i) {
            auto* wrapper = static_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i));
            if (wrapper->getCallbackFunction() == callback.get()) {
                wrapper->setScheduler(scheduler);
                return wrapper;
            }
        }
    }
    auto* wrapper = new JSScheduleWrapper();
    // Autoreleased: once registered, the registries' references keep it alive.
    wrapper->autorelease();
    wrapper->setCallbackThis(target ? JS::ObjectValue(*target) : JS::NullValue());
    wrapper->setCallbackFunction(callback);
    wrapper->setTarget(nodeTarget);
    wrapper->setUpdateSchedule(isUpdate);
    // Only a target with no link in the engine table is kept alive by the wrapper itself.
    if (pureTargetWhenUnlinked && target && !js_proxy_find_by_jsobject(target))
        wrapper->setPureJSTarget(target);
    registerForFunction(callback.isObject() ? &callback.toObject() : nullptr, wrapper);
    registerForTarget(target, wrapper);
    // Bound last, after both registrations, so the wrapper is findable before the scheduler can
    // tick it.
    wrapper->setScheduler(scheduler);
    return wrapper;
}

namespace {

// The scheduler a wrapper runs in: its own, else the node's.
calyx::Scheduler* schedulerOf(JSScheduleWrapper* wrapper, js_proxy* proxy)
{
    if (calyx::Scheduler* scheduler = wrapper->getScheduler())
        return scheduler;
    // Without a scheduler of its own, a wrapper of a node's linked object runs in the node's
    // scheduler; any other engine object gives none.
    if (proxy->ref)
        if (auto* node = dynamic_cast<calyx::Node*>(proxy->ref))
            return node->getScheduler();
    return nullptr;
}

template <class F> void forEachWrapper(js_proxy* proxy, F&& apply)
{
    if (!proxy || !proxy->obj)
        return;
    // The wrappers are found under the linked script object, the same key findOrCreate filed them
    // under.
    calyx::__Array* list = JSScheduleWrapper::wrappersForTarget(proxy->obj.get());
    if (!list)
        return;
    // Resuming or pausing can run no script, but hold the list's members while
    // walking it anyway.
    std::vector<JSScheduleWrapper*> wrappers;
    // A snapshot of the list, taken before any scheduler call.
    for (ssize_t i = 0; i < list->count(); ++i)
        if (auto* wrapper = dynamic_cast<JSScheduleWrapper*>(list->getObjectAtIndex(i)))
            wrappers.push_back(wrapper);
    for (JSScheduleWrapper* wrapper : wrappers)
        apply(wrapper, schedulerOf(wrapper, proxy));
}

// A linked object's node lifecycle moves its script schedules along.
void followLifecycle(js_proxy* proxy, ScriptingCore::ScheduleChange change)
{
    if (!proxy || !proxy->obj)
        return;
    forEachWrapper(proxy, [change](JSScheduleWrapper* wrapper, calyx::Scheduler* scheduler) {
        // A wrapper with no scheduler to act in is left as it is.
        if (!scheduler)
            return;
        switch (change) {
        case ScriptingCore::ScheduleChange::Resume:
            scheduler->resumeTarget(wrapper);
            break;
        case ScriptingCore::ScheduleChange::Pause:
            scheduler->pauseTarget(wrapper);
            break;
        case ScriptingCore::ScheduleChange::Cleanup:
            scheduler->unscheduleAllForTarget(wrapper);
            break;
        }
    });
    // Cleanup also drops the object's wrappers from both registries, after they have been
    // unscheduled.
    if (change == ScriptingCore::ScheduleChange::Cleanup)
        JSScheduleWrapper::removeAllForTarget(proxy->obj.get());
}

void installClientSteps()
{
    static bool installed = false;
    // A process-wide flag: the steps stay with the host across context restarts, and the host's
    // own adding ignores duplicates too.
    if (installed)
        return;
    installed = true;
    ScriptingCore::addTracer(&JSScheduleWrapper::traceRegistries);
    ScriptingCore::addShutdownStep(&JSScheduleWrapper::clearRegistries);
    ScriptingCore::addScheduleStep(&followLifecycle);
}

} // namespace
