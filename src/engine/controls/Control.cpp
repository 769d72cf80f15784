/*
 * Implements the base control: two-phase creation, a touch listener that passes one tracked finger
 * at a time to the virtual hooks, the enabled, selected and highlighted flags, and a dispatch
 * table from each single event bit to its list of Invocations. The add and remove calls split a
 * mask into its bits and edit one list per bit. sendActions walks the bits of a mask in ascending
 * order and runs a copy of each list. When the control's script type is kScriptTypeOther and a
 * script engine exists, it also posts a script event for each bit. The layout hook is empty here,
 * so the setters only store their values.
 */
#include "engine/controls/Control.h"

#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"

#include <cmath>
#include <vector>

namespace calyx::extension {

namespace {

// Returned by reference from getInvocations for an event with no list, so callers always get a
// valid, empty list.
const Vector<Invocation*> kNoInvocations;

} // namespace

Control::Control() = default;

Control::~Control() = default;

// A failed init releases the new object and answers null; a successful one is handed to the
// autorelease pool.
Control* Control::create()
{
    auto* control = new Control();
    if (!control->init()) {
        control->release();
        return nullptr;
    }
    control->autorelease();
    return control;
}

bool Control::init()
{
    if (!Layer::init())
        return false;
    // The state is set before the setters run; setSelected(false) runs after setEnabled(true), so
    // the state ends as NORMAL, and each setter's needsLayout does nothing in this class.
    _state = State::NORMAL;
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);

    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // One finger at a time: while a claimed touch is tracked, another one
    // is not offered to the hooks (they keep one touch's state). The hooks
    // send events whose handlers may remove the control: it stays alive
    // until the hook returns, and one removed by the began phase tracks
    // nothing (it will not hear the touch end).
    listener->onTouchBegan = [this](Touch* touch, Event* event) {
        // A second finger is declined while one is tracked, so the listener does not claim it.
        if (_trackingTouch)
            return false;
        CalloutGuard keep(this, touch);
        const bool claimed = onTouchBegan(touch, event);
        // Tracking starts only when the hook claimed the touch and the control is still placed
        // afterwards; a began handler that removes the control gives claimed true but no tracking,
        // so later touches are still offered.
        _trackingTouch = claimed && keep.stillPlaced();
        return claimed;
    };
    listener->onTouchMoved = [this](Touch* touch, Event* event) {
        CalloutGuard keep(this, touch);
        onTouchMoved(touch, event);
    };
    listener->onTouchEnded = [this](Touch* touch, Event* event) {
        CalloutGuard keep(this, touch);
        // Tracking ends whatever the hook or its handlers do, so the next touch can be claimed.
        _trackingTouch = false;
        onTouchEnded(touch, event);
    };
    listener->onTouchCancelled = [this](Touch* touch, Event* event) {
        CalloutGuard keep(this, touch);
        _trackingTouch = false;
        onTouchCancelled(touch, event);
    };
    // Scene-graph priority ties the listener to this node, which is why it pauses with the node.
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

void Control::onExit()
{
    // The listener pauses with the node and will not hear this touch end.
    _trackingTouch = false;
    Layer::onExit();
}

void Control::setOpacityModifyRGB(bool value)
{
    _controlOpacityModifyRGB = value;
    // Only the children present now get the flag; children added later are not updated here.
    for (Node* child : _children)
        child->setOpacityModifyRGB(value);
}

bool Control::isOpacityModifyRGB() const
{
    return _controlOpacityModifyRGB;
}

bool Control::onTouchBegan(Touch*, Event*)
{
    return false;
}

void Control::onTouchMoved(Touch*, Event*) { }

void Control::onTouchEnded(Touch*, Event*) { }

void Control::onTouchCancelled(Touch*, Event*) { }

void Control::setEnabled(bool enabled)
{
    _enabled = enabled;
    // Whichever of setEnabled and setSelected ran last decides _state: enabling gives NORMAL even
    // on a selected control.
    _state = enabled ? State::NORMAL : State::DISABLED;
    needsLayout();
}

bool Control::isEnabled() const
{
    return _enabled;
}

void Control::setSelected(bool selected)
{
    _selected = selected;
    _state = selected ? State::SELECTED : State::NORMAL;
    needsLayout();
}

bool Control::isSelected() const
{
    return _selected;
}

void Control::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    needsLayout();
}

bool Control::isHighlighted() const
{
    return _highlighted;
}

void Control::needsLayout() { }

void Control::sendActionsForControlEvents(EventType events)
{
    sendActions(events);
}

bool Control::sendActions(EventType events)
{
    // Every handler of one event hears it, the control kept alive meanwhile;
    // the next event goes out only while the control is still in place.
    CalloutGuard keep(this);
    const int mask = static_cast<int>(events);
    // Bits are walked from 1 up to 256, which is kEventCount (9) bits; for example, a mask of
    // TOUCH_DOWN | VALUE_CHANGED (257) runs bit 1, then bit 256.
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        if ((mask & bit) == 0)
            continue;
        // Checked before each set bit, so the first event always goes out and a removal during it
        // stops the rest.
        if (!keep.stillPlaced())
            return false;
        auto found = _dispatchTable.find(bit);
        if (found != _dispatchTable.end() && !found->second.empty()) {
            // A copy: handlers may change the list while it is walked.
            const Vector<Invocation*> invocations = found->second;
            for (Invocation* invocation : invocations)
                invocation->invoke(this);
        }
        if (getScriptType() == kScriptTypeOther) {
            if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny()) {
                // The script event goes out once per set bit but carries the whole mask, not the
                // single bit.
                int passed = mask;
                ScriptEventObjectData data { this, &passed };
                ScriptEvent scriptEvent { kControlEvent, &data };
                engine->sendEvent(&scriptEvent);
            }
        }
    }
    // False when a handler of the last event removed the control.
    return keep.stillPlaced();
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        // Each bit gets its own Invocation carrying only that bit, so the handler learns which
        // event fired.
        if (mask & bit)
            _dispatchTable[bit].pushBack(Invocation::create(target, action, static_cast<EventType>(bit)));
    }
}

void Control::removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        if ((mask & bit) == 0)
            continue;
        auto found = _dispatchTable.find(bit);
        if (found == _dispatchTable.end())
            continue;
        Vector<Invocation*>& list = found->second;
        if (target == nullptr && action == nullptr) {
            list.clear();
            continue;
        }
        // Matches are collected first and erased afterwards, so the list is not changed while it
        // is being walked.
        std::vector<Invocation*> chosen;
        for (Invocation* invocation : list) {
            if ((target == nullptr || target == invocation->getTarget())
                && (action == nullptr || action == invocation->getAction()))
                chosen.push_back(invocation);
        }
        for (Invocation* invocation : chosen)
            list.eraseObject(invocation);
    }
}

bool Control::isNumber(double value, const char* control, const char* what)
{
    // NaN is the only value refused; infinities pass.
    if (!std::isnan(value))
        return true;
    logMessage("%s: a %s that is not a number is ignored", control, what);
    return false;
}

Vec2 Control::getTouchLocation(Touch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool Control::isTouchInside(Touch* touch)
{
    // The bounding box is in the parent's space, so the touch is converted into that space; a
    // control with no parent uses the world location directly.
    const Vec2 location = _parent ? _parent->convertToNodeSpace(touch->getLocation()) : touch->getLocation();
    return getBoundingBox().containsPoint(location);
}

Control::State Control::getState() const
{
    return _state;
}

bool Control::hasVisibleParents() const
{
    // The walk starts at the parent, so the control's own visibility is not checked here.
    for (const Node* parent = getParent(); parent != nullptr; parent = parent->getParent()) {
        if (!parent->isVisible())
            return false;
    }
    return true;
}

const Vector<Invocation*>& Control::getInvocations(EventType event) const
{
    // The event is the key as given, so a combined mask finds no list and gets the empty one.
    auto found = _dispatchTable.find(static_cast<int>(event));
    return found == _dispatchTable.end() ? kNoInvocations : found->second;
}

Invocation* Invocation::create(Ref* target, Control::Handler action, Control::EventType controlEvent)
{
    auto* invocation = new Invocation(target, action, controlEvent);
    invocation->autorelease();
    return invocation;
}

Invocation::Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent)
    : _action(action)
    , _target(target)
    , _controlEvent(controlEvent)
{
}

void Invocation::invoke(Ref* sender)
{
    // Calls the member function pointer on the target; the target is used as stored, so it must
    // still exist.
    if (_target != nullptr && _action != nullptr)
        (_target->*_action)(sender, _controlEvent);
}

} // namespace calyx::extension
