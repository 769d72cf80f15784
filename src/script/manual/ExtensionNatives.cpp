#include "script/manual/ExtensionNatives.h"

#include "engine/base/Array.h"
#include "engine/base/Log.h"
#include "engine/controls/Control.h"
#include "script/host/Binding.h"
#include "script/host/ScriptRoots.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/CoreNatives.h"
#include "script/manual/RemoteImageNatives.h"
#include "script/manual/SpecificsSupport.h"
#include "script/manual/TableViewNatives.h"

#include <algorithm>
#include <vector>

using calyx::extension::Control;
using jsb::Call;
using jsb::Report;

namespace {

// One script function registered on one control for one event mask. The
// control's user array owns it (the control is that array's only owner);
// the control's invocations point at it. The
// target and the function stay rooted while it lives (the roots follow the
// objects when the collector moves them).
class ControlTarget : public calyx::Ref {
public:
    ControlTarget(Control* control, JSObject* target, JSObject* function, int events)
        : _control(control)
        , _target(target ? JS::ObjectValue(*target) : JS::NullValue())
        , _function(JS::ObjectValue(*function))
        , _events(events)
    {
    }
    ~ControlTarget() override;

    static Control::Handler handler() { return static_cast<Control::Handler>(&ControlTarget::onEvent); }

    bool matches(const Control* control, const JSObject* target, const JSObject* function, int events) const
    {
        return _control == control && _events == events && _target.toObjectOrNull() == target
            && _function.toObjectOrNull() == function;
    }
    Control* control() const { return _control; }
    int events() const { return _events; }

    void onEvent(calyx::Ref* sender, Control::EventType event);

private:
    Control* _control;
    calyx::ScriptValueRoot _target;
    calyx::ScriptValueRoot _function;
    int _events;
};

// The registered bridges, in registration order. A bridge leaves it when it is
// removed or dies.
std::vector<ControlTarget*>& registeredTargets()
{
    static std::vector<ControlTarget*> targets;
    return targets;
}

void forget(ControlTarget* target)
{
    auto& targets = registeredTargets();
    targets.erase(std::remove(targets.begin(), targets.end(), target), targets.end());
}

ControlTarget::~ControlTarget()
{
    forget(this);
    // The user array may be replaced while the control lives on: its
    // invocations must not keep pointing here. A control being destroyed has
    // no references left and has already dropped its invocations.
    if (_control->getReferenceCount() > 0)
        _control->removeTargetWithActionForControlEvents(this, handler(), static_cast<Control::EventType>(_events));
}

void ControlTarget::onEvent(calyx::Ref* sender, Control::EventType event)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    JSContext* cx = host ? host->getContext() : nullptr;
    if (!cx || !_function.isLive())
        return;
    auto* control = dynamic_cast<Control*>(sender);
    js_proxy* link = control ? js_get_or_create_proxy<Control>(cx, control) : nullptr;
    if (!link || !link->obj) {
        calyx::logMessage("Failed to get proxy for control button");
        return;
    }
    // Keep this bridge for the call: the function may replace the control's
    // user array.
    retain();
    JS::RootedValueArray<2> args(cx);
    args[0].setObject(*link->obj.get());
    args[1].setInt32(static_cast<int32_t>(event));
    JS::RootedValue result(cx);
    host->callFunctionValue(_target.handle(), _function.handle(), args, &result);
    release();
}

// The arguments both natives take: a control behind `this`, exactly 3
// arguments, a target (an object, or null for none), a function and an event
// mask.
struct TargetArguments {
    explicit TargetArguments(JSContext* cx)
        : target(cx)
        , function(cx)
    {
    }

    // False after reporting the failure.
    bool read(Call& call)
    {
        control = call.selfWithCount<Control>(3, Report::Logged);
        if (!control)
            return false;
        JS::HandleValue targetValue = call.arg(0);
        JS::HandleValue functionValue = call.arg(1);
        if (!targetValue.isObject() && !targetValue.isNullOrUndefined())
            return call.refuse("the target is not an object", Report::Logged);
        if (!functionValue.isObject() || !JS::IsCallable(&functionValue.toObject()))
            return call.refuse("the action is not a function", Report::Logged);
        int32_t mask = 0;
        if (!jsval_to_int32(call.cx(), call.arg(2), &mask))
            return call.fail("Error processing control event", Report::Logged);
        target.set(targetValue.isObject() ? &targetValue.toObject() : nullptr);
        function.set(&functionValue.toObject());
        events = mask;
        return true;
    }

    bool matches(const ControlTarget* known) const { return known->matches(control, target, function, events); }

    Control* control = nullptr;
    JS::RootedObject target;
    JS::RootedObject function;
    int events = 0;
};

} // namespace

bool js_calyx_extension_retain(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_retain");
    return jsb_script_retain(call);
}

bool js_calyx_extension_release(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_release");
    return jsb_script_release(call);
}

bool js_calyx_CCControl_addTargetWithActionForControlEvents(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCControl_addTargetWithActionForControlEvents");
    TargetArguments a(cx);
    if (!a.read(call))
        return false;
    Control* control = a.control;
    const int events = a.events;
    const auto& targets = registeredTargets();
    if (std::any_of(targets.begin(), targets.end(), [&](const ControlTarget* known) { return a.matches(known); }))
        return call.done();
    auto* bridges = dynamic_cast<calyx::__Array*>(control->getUserObject());
    if (!bridges) {
        if (control->getUserObject())
            calyx::logMessage("addTargetWithActionForControlEvents: the control's user object is replaced by its "
                              "script targets");
        // Owned by the control alone (not autoreleased), so the bridges die
        // no later than the control they point at.
        bridges = new calyx::__Array();
        bridges->init();
        control->setUserObject(bridges);
        bridges->release();
    }
    auto* bridge = new ControlTarget(control, a.target, a.function, events);
    bridges->addObject(bridge);
    bridge->release();
    control->addTargetWithActionForControlEvents(
        bridge, ControlTarget::handler(), static_cast<Control::EventType>(events));
    registeredTargets().push_back(bridge);
    return call.done();
}

bool js_calyx_CCControl_removeTargetWithActionForControlEvents(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCControl_removeTargetWithActionForControlEvents");
    TargetArguments a(cx);
    if (!a.read(call))
        return false;
    Control* control = a.control;
    const int events = a.events;
    const auto mask = static_cast<Control::EventType>(events);
    auto& targets = registeredTargets();
    auto found
        = std::find_if(targets.begin(), targets.end(), [&](const ControlTarget* known) { return a.matches(known); });
    if (found != targets.end()) {
        ControlTarget* bridge = *found;
        targets.erase(found);
        control->removeTargetWithActionForControlEvents(bridge, ControlTarget::handler(), mask);
        return true;
    }
    // Not registered here: every script function of those events goes. A
    // registration left with no event of its own is forgotten, so the same
    // one can be made again.
    control->removeTargetWithActionForControlEvents(nullptr, ControlTarget::handler(), mask);
    std::erase_if(targets,
        [&](const ControlTarget* known) { return known->control() == control && (known->events() & ~events) == 0; });
    return true;
}

void jsb_calyx_extension_manual_register_all(JSContext* cx, JS::HandleObject global)
{
    const char* const caller = "jsb_calyx_extension_manual_register_all";
    static const JsbNativeRow refCounting[] = {
        { "retain", js_calyx_extension_retain, 0 },
        { "release", js_calyx_extension_release, 0 },
    };
    for (const char* name : { "AssetsManager", "Manifest" }) {
        JS::RootedObject proto(cx, jsb_specifics_prototype(cx, global, name, caller));
        if (proto)
            jsb_define_natives(cx, proto, refCounting, kJsbPrototypeFunctionFlags);
    }
    static const JsbNativeRow controlTargets[] = {
        { "addTargetWithActionForControlEvents", js_calyx_CCControl_addTargetWithActionForControlEvents, 3 },
        { "removeTargetWithActionForControlEvents", js_calyx_CCControl_removeTargetWithActionForControlEvents, 3 },
    };
    JS::RootedObject control(cx, jsb_specifics_prototype(cx, global, "Control", caller));
    if (control)
        jsb_define_natives(cx, control, controlTargets, kJsbPrototypeFunctionFlags);
    jsb_register_tableview_natives(cx, global);
    jsb_register_remote_image_natives(cx, global);
}
