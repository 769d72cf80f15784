#pragma once

#include "engine/base/Vector.h"
#include "engine/scene/Layer.h"

#include <unordered_map>

namespace calyx {
class Touch;
class Event;
} // namespace calyx

namespace calyx::extension {

class Invocation;

// The base of the target-action controls: a layer with its own swallowing
// one-by-one touch listener, an enabled, selected and highlighted state, and
// per-event lists of target-action pairs. The listener hands the touch hooks
// one finger at a time: a touch that begins while a claimed one is tracked
// is not offered. Main thread only.
//
// Targets are not retained: a target must outlive its registrations or be
// removed first.
class Control : public Layer {
public:
    // One bit per event; several bits form a mask wherever "events" is taken.
    enum class EventType : int {
        TOUCH_DOWN = 1,
        DRAG_INSIDE = 2,
        DRAG_OUTSIDE = 4,
        DRAG_ENTER = 8,
        DRAG_EXIT = 16,
        TOUCH_UP_INSIDE = 32,
        TOUCH_UP_OUTSIDE = 64,
        TOUCH_CANCEL = 128,
        VALUE_CHANGED = 256,
    };
    static constexpr int kEventCount = 9;

    // Single values, never combined; they also key per-state tables.
    enum class State : int {
        NORMAL = 1,
        HIGHLIGHTED = 2,
        DISABLED = 4,
        SELECTED = 8,
    };

    // A member function of the target's class taking the sender and the one
    // event bit; pass members of subclasses as
    // static_cast<Control::Handler>(&Class::member).
    using Handler = void (Ref::*)(Ref* sender, EventType event);

    // Null when initialisation fails.
    static Control* create();

    bool init() override;
    // Forgets a touch being tracked.
    void onExit() override;

    // Stores the flag and passes it on to every current child.
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    // A bare control never claims a touch; the other hooks do nothing.
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // State NORMAL (true) or DISABLED (false), then needsLayout.
    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const;
    // State SELECTED (true) or NORMAL (false), then needsLayout.
    virtual void setSelected(bool selected);
    virtual bool isSelected() const;
    // Stores the flag only (the state stays), then needsLayout.
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const;
    // The relayout hook; nothing here.
    virtual void needsLayout();
    // Runs the invocations of each event bit of the mask, in ascending bit
    // order, each list in registration order. The control stays alive for
    // the whole send even if a handler drops the last other reference;
    // handlers may add or remove invocations (they take effect from the
    // next send). A handler that removes the control (or an ancestor of it)
    // ends the send after that event.
    virtual void sendActionsForControlEvents(EventType events);
    // One invocation per event bit of the mask; the same pair twice runs twice.
    virtual void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    // For each event bit: both null empties the list; otherwise removes the
    // invocations whose target and action match, a null one matching any.
    virtual void removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    // The touch location in the control's own space.
    virtual Vec2 getTouchLocation(Touch* touch);
    // Whether the touch lies in the bounding box (edges inside).
    virtual bool isTouchInside(Touch* touch);
    virtual State getState() const;

    // False at the first invisible ancestor, else true.
    bool hasVisibleParents() const;

    // The invocations registered for one event bit (empty for others).
    const Vector<Invocation*>& getInvocations(EventType event) const;

    Control();

protected:
    ~Control() override;

    // sendActionsForControlEvents answering whether the control is still
    // where it was: the control's own handling goes on only then.
    bool sendActions(EventType events);

    // False, with a log line naming the control and `what`, when the value
    // is not a number.
    static bool isNumber(double value, const char* control, const char* what);

    bool _enabled = false;
    bool _selected = false;
    bool _highlighted = false;
    bool _controlOpacityModifyRGB = false;
    State _state = State::NORMAL;

private:
    std::unordered_map<int, Vector<Invocation*>> _dispatchTable;
    bool _trackingTouch = false;
};

constexpr Control::EventType operator|(Control::EventType a, Control::EventType b)
{
    return static_cast<Control::EventType>(static_cast<int>(a) | static_cast<int>(b));
}

// One target-action pair registered for one event bit.
class Invocation : public Ref {
public:
    // Autoreleased.
    static Invocation* create(Ref* target, Control::Handler action, Control::EventType controlEvent);
    Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent);

    // Calls the action on the target with (sender, the event); nothing when
    // either is null.
    void invoke(Ref* sender);

    virtual Control::Handler getAction() const { return _action; }
    virtual Ref* getTarget() const { return _target; }
    virtual Control::EventType getControlEvent() const { return _controlEvent; }

private:
    Control::Handler _action = nullptr;
    Ref* _target = nullptr;
    Control::EventType _controlEvent = Control::EventType::TOUCH_DOWN;
};

} // namespace calyx::extension
