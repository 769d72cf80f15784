#pragma once

// Script functions held by the engine, and the touch delegate through which a
// plain script object receives touches.
//
// Main thread only, inside the host's context.

#include "engine/base/Ref.h"
#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptRoots.h"

#include <vector>

namespace calyx {
class Touch;
class Event;
class EventListenerTouchOneByOne;
class EventListenerTouchAllAtOnce;
} // namespace calyx

// A script callback held by a native: the function, the object to call it on
// and one more value handed to it. All three stay alive while the wrapper
// lives; after the host's context is torn down the wrapper calls nothing.
class JSCallbackWrapper : public calyx::Ref {
public:
    JSCallbackWrapper();
    ~JSCallbackWrapper() override;

    void setCallbackFunction(const JS::Value& function) { _function.set(function); }
    void setCallbackThis(const JS::Value& thisValue) { _this.set(thisValue); }
    void setCallbackExtraData(const JS::Value& data) { _extraData.set(data); }
    JS::Value getCallbackFunction() const { return _function.get(); }
    JS::Value getCallbackThis() const { return _this.get(); }
    JS::Value getCallbackExtraData() const { return _extraData.get(); }

    // Whether the host's context the wrapper was made in still lives.
    bool isLive() const { return _function.isLive(); }

    // Calls the function in the host's global realm with the stored this (an
    // object, else null) and `args`. Nothing when the wrapper is dead or the
    // function is undefined (or null, with skipNull). A thrown error goes to
    // the log; the answer is whether the call ran without throwing.
    bool call(const JS::HandleValueArray& args, bool skipNull = false);

private:
    calyx::ScriptValueRoot _function;
    calyx::ScriptValueRoot _this;
    calyx::ScriptValueRoot _extraData;
};

// Forwards touches to a script object's "onTouch..." methods. The target is
// kept alive while the delegate is registered. Made only by the script
// functions "registerStandardDelegate" and "registerTargetedDelegate"; at most
// one delegate per target (a new registration replaces the old).
class JSTouchDelegate : public calyx::Ref {
public:
    JSTouchDelegate();
    ~JSTouchDelegate() override;

    void setTarget(JSObject* target);
    JSObject* getTarget() const { return _target.toObjectOrNull(); }

    // Install the delegate's all-at-once or one-by-one listener in the
    // director's event dispatcher with the fixed priority (the old listener of
    // that kind goes first).
    void registerStandardDelegate(int priority);
    void registerTargetedDelegate(int priority, bool swallowsTouches);
    // Removes the listeners and the target's root and gives up the registry's
    // reference (the delegate may be destroyed).
    void unregisterTouchDelegate();

    bool onTouchBegan(calyx::Touch* touch, calyx::Event* event);
    void onTouchMoved(calyx::Touch* touch, calyx::Event* event);
    void onTouchEnded(calyx::Touch* touch, calyx::Event* event);
    void onTouchCancelled(calyx::Touch* touch, calyx::Event* event);
    void onTouchesBegan(const std::vector<calyx::Touch*>& touches, calyx::Event* event);
    void onTouchesMoved(const std::vector<calyx::Touch*>& touches, calyx::Event* event);
    void onTouchesEnded(const std::vector<calyx::Touch*>& touches, calyx::Event* event);
    void onTouchesCancelled(const std::vector<calyx::Touch*>& touches, calyx::Event* event);

    // The registered delegate of a target, or null.
    static JSTouchDelegate* findForTarget(JSObject* target);
    // Enters the delegate for its target, replacing (unregistering) one
    // already there; takes over the delegate's creation reference.
    static void insert(JSTouchDelegate* delegate);
    // Removes the target's delegate; nothing without one.
    static void unregisterTarget(JSObject* target);
    // Unregisters every delegate (the host's cleanup).
    static void unregisterAll();

private:
    calyx::ScriptValueRoot _target;
    calyx::EventListenerTouchOneByOne* _touchListener = nullptr;
    calyx::EventListenerTouchAllAtOnce* _touchesListener = nullptr;
};
