// How a widget takes touches: its swallowing listener, the hit and clipping
// tests, the highlight that follows the touch, and the callbacks.
#include "engine/widgets/Widget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"

namespace calyx::ui {

void Widget::setTouchEnabled(bool enabled)
{
    if (enabled == _touchEnabled)
        return;
    _touchEnabled = enabled;
    if (_touchEnabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        if (!_touchListener) {
            _touchEnabled = false;
            return;
        }
        _touchListener->retain();
        _touchListener->setSwallowTouches(true);
        _touchListener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        _touchListener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        _touchListener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        _touchListener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        if (_eventDispatcher)
            _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else if (_touchListener) {
        if (_eventDispatcher)
            _eventDispatcher->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
}

void Widget::setSwallowTouches(bool swallow)
{
    if (_touchListener)
        _touchListener->setSwallowTouches(swallow);
}

bool Widget::isSwallowTouches() const
{
    return _touchListener && _touchListener->isSwallowTouches();
}

bool Widget::hitTest(const Vec2& worldPoint) const
{
    Vec2 local = convertToNodeSpace(worldPoint);
    return Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height).containsPoint(local);
}

bool Widget::isClippingParentContainsPoint(const Vec2& worldPoint)
{
    _affectByClipping = false;
    Widget* clippingParent = getWidgetParent();
    while (clippingParent && !clippingParent->clipsTouches())
        clippingParent = clippingParent->getWidgetParent();
    if (!clippingParent)
        return true;
    _affectByClipping = true;
    if (!clippingParent->hitTest(worldPoint))
        return false;
    return clippingParent->isClippingParentContainsPoint(worldPoint);
}

bool Widget::onTouchBegan(Touch* touch, Event*)
{
    _hitted = false;
    bool considered = isVisible() && isEnabled();
    for (Widget* ancestor = getAncestorWidget(this); considered && ancestor; ancestor = getAncestorWidget(ancestor))
        considered = ancestor->isEnabled();
    for (Node* node = getParent(); considered && node; node = node->getParent())
        considered = node->isVisible();
    if (considered) {
        _touchBeganPosition = touch->getLocation();
        if (hitTest(_touchBeganPosition) && isClippingParentContainsPoint(_touchBeganPosition))
            _hitted = true;
    }
    if (!_hitted)
        return false;
    // The parents hear the phase first and may call game code (a list's
    // selection, a scroll event) that removes this widget: it stays alive,
    // and its own callbacks run only while it is still in place. A widget
    // that was hit still answers that it took the touch, but lets go of its
    // highlight: it may never hear the touch end.
    CalloutGuard keep(this, touch);
    setHighlighted(true);
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::BEGAN, this, touch);
        if (!keep.stillPlaced()) {
            setHighlighted(false);
            return true;
        }
    }
    dispatchTouchBegan();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*)
{
    CalloutGuard keep(this, touch);
    _touchMovePosition = touch->getLocation();
    setHighlighted(hitTest(_touchMovePosition));
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::MOVED, this, touch);
        if (!keep.stillPlaced())
            return;
    }
    dispatchTouchMoved();
}

void Widget::onTouchEnded(Touch* touch, Event*)
{
    CalloutGuard keep(this, touch);
    _touchEndPosition = touch->getLocation();
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::ENDED, this, touch);
        if (!keep.stillPlaced()) {
            setHighlighted(false);
            return;
        }
    }
    bool highlighted = _highlight;
    setHighlighted(false);
    if (highlighted)
        dispatchTouchEnded();
    else
        dispatchTouchCanceled();
}

void Widget::onTouchCancelled(Touch*, Event*)
{
    setHighlighted(false);
    dispatchTouchCanceled();
}

void Widget::propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (Widget* parent = getWidgetParent())
        parent->interceptTouchEvent(event, sender, touch);
}

void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (Widget* parent = getWidgetParent())
        parent->interceptTouchEvent(event, sender, touch);
}

void Widget::dispatchTouch(TouchEventType type, bool click)
{
    // A callback may remove and release this widget; the click still comes
    // after an ended phase that removed it.
    CalloutGuard keep(this);
    if (_touchEventCallback)
        _touchEventCallback(this, type);
    if (click && _clickEventListener)
        _clickEventListener(this);
}

void Widget::dispatchTouchBegan()
{
    dispatchTouch(TouchEventType::BEGAN, false);
}

void Widget::dispatchTouchMoved()
{
    dispatchTouch(TouchEventType::MOVED, false);
}

void Widget::dispatchTouchEnded()
{
    dispatchTouch(TouchEventType::ENDED, true);
}

void Widget::dispatchTouchCanceled()
{
    dispatchTouch(TouchEventType::CANCELED, false);
}

} // namespace calyx::ui
