/*
 * Drives a scroll view from touches and per-frame updates. A press stops any motion and starts
 * timing the slide, each move scrolls by the finger's step, and a release either starts a bounce
 * back inside the edges or an inertia scroll. `update` then advances the auto-scroll or bounce
 * each frame until it stops or hits an edge, and a stopped auto-scroll checks for a bounce again.
 * A parent can also take over a child's touch through `interceptTouchEvent`, which sets
 * `_isInterceptTouch` so the view's own touch handlers skip their logic until the touch ends.
 */
#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/widgets/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace calyx::ui {

namespace {

// Slides of this many seconds or less get no inertia scroll on release.
constexpr float kMinSlideTimeForInertia = 0.016f;
// Cap on the release speed in units per second, so a short, fast flick cannot fling the content
// arbitrarily far.
constexpr double kInertiaSpeedCap = 1000.0;
// Deceleration shared by inertia scrolls and unattenuated destination scrolls. At the 1000 cap, an
// inertia scroll stops after one second.
constexpr float kInertiaAcceleration = -1000.0f;
// Seconds a bounce is meant to take. The bounce speed is the overshoot distance divided by this
// value.
constexpr float kBounceDuration = 0.2f;

const Vec2 kUp(0.0f, 1.0f);
const Vec2 kDown(0.0f, -1.0f);
const Vec2 kLeft(-1.0f, 0.0f);
const Vec2 kRight(1.0f, 0.0f);

// Returns a unit vector, or a default `Vec2` for a zero-length input so callers never divide by
// zero.
Vec2 normalized(const Vec2& v)
{
    float length = v.length();
    return length > 0.0f ? Vec2(v.x / length, v.y / length) : Vec2();
}

} // namespace

// ---- Touch ------------------------------------------------------------------

// The touch callbacks and scroll events of each phase may remove the view
// (or its children, the touch's sender among them): each phase keeps what it
// reads alive and goes on only while the view is where it was.

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    bool taken = Layout::onTouchBegan(touch, event);
    // Press logic runs only when the base class reports a hit and no intercepted touch is already
    // driving the view.
    if (!_isInterceptTouch && _hitted && keep.stillPlaced())
        handlePressLogic(touch);
    return taken;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    Layout::onTouchMoved(touch, event);
    if (!_isInterceptTouch && keep.stillPlaced())
        handleMoveLogic(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    Layout::onTouchEnded(touch, event);
    if (!_isInterceptTouch && keep.stillPlaced())
        handleReleaseLogic(touch);
    // Cleared whether or not release logic ran, so the next touch starts out not intercepted.
    _isInterceptTouch = false;
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    Layout::onTouchCancelled(touch, event);
    if (!_isInterceptTouch && keep.stillPlaced())
        handleReleaseLogic(touch);
    _isInterceptTouch = false;
}

void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // The sender is kept alive as well, because the MOVED and ENDED branches read it after
    // scrolling, which can dispatch events.
    CalloutGuard keep(this, sender, touch);
    Vec2 location = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        _isInterceptTouch = true;
        _touchBeganPosition = location;
        handlePressLogic(touch);
        break;
    case TouchEventType::MOVED: {
        // Distance is measured from where the child's touch began, so small jitter on a pressed
        // child neither scrolls nor cancels its highlight.
        float distance = (sender->getTouchBeganPosition() - location).length();
        _touchMovePosition = location;
        if (distance > _childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        _touchEndPosition = location;
        handleReleaseLogic(touch);
        // The flag stays set unless the view is still placed and the sender swallows touches;
        // otherwise the view's own `onTouchEnded` or `onTouchCancelled` clears it.
        if (keep.stillPlaced() && sender->isSwallowTouches())
            _isInterceptTouch = false;
        break;
    }
}

void ScrollView::handlePressLogic(Touch*)
{
    // A new press freezes any running motion, so the content stays under the finger.
    if (_autoScroll)
        stopAutoScroll();
    if (_bouncing)
        stopBounce();
    // Restarts the slide timer that `update` advances while `_bePressed` holds. `endRecordSlide`
    // reads it for the inertia speed.
    _slidTime = 0.0f;
    _bePressed = true;
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    // The step is taken in node space between the previous and current touch locations, so each
    // move scrolls only by the latest increment.
    Vec2 delta = convertToNodeSpace(touch->getLocation()) - convertToNodeSpace(touch->getPreviousLocation());
    switch (_direction) {
    case Direction::VERTICAL:
        scrollChildren(0.0f, delta.y);
        break;
    case Direction::HORIZONTAL:
        scrollChildren(delta.x, 0.0f);
        break;
    case Direction::BOTH:
        scrollChildren(delta.x, delta.y);
        break;
    case Direction::NONE:
        break;
    }
}

void ScrollView::handleReleaseLogic(Touch*)
{
    _bePressed = false;
    endRecordSlide();
}

void ScrollView::endRecordSlide()
{
    CalloutGuard keep(this);
    // A bounce takes precedence over inertia: if the content is past an edge, it springs back
    // instead of flinging.
    bool bounceStarted = checkNeedBounce();
    if (!keep.stillPlaced() || bounceStarted || !_inertiaScrollEnabled || _slidTime <= kMinSlideTimeForInertia)
        return;
    Vec2 end = convertToNodeSpace(_touchEndPosition);
    Vec2 begin = convertToNodeSpace(_touchBeganPosition);
    float total = 0.0f;
    Vec2 direction;
    switch (_direction) {
    case Direction::VERTICAL:
        total = end.y - begin.y;
        direction = total < 0.0f ? kDown : kUp;
        break;
    case Direction::HORIZONTAL:
        total = end.x - begin.x;
        direction = total < 0.0f ? kLeft : kRight;
        break;
    case Direction::BOTH: {
        Vec2 v = end - begin;
        total = v.length();
        direction = normalized(v);
        break;
    }
    case Direction::NONE:
        break;
    }
    // Average speed over the whole slide. For example, 300 units over 0.2 s gives 1500, which is
    // capped to 1000.
    double speed = std::min(std::fabs(static_cast<double>(total)) / static_cast<double>(_slidTime), kInertiaSpeedCap);
    // Passing `true` makes the scroll attenuated, so `autoScrollChildren` slows it by
    // `kInertiaAcceleration` until its speed reaches zero.
    startAutoScroll(direction, static_cast<float>(speed), true, kInertiaAcceleration);
    _slidTime = 0.0f;
}

// ---- Per-frame motion -------------------------------------------------------

void ScrollView::update(float dt)
{
    if (_bePressed)
        _slidTime += dt;
    // Returns early with nothing running, so idle frames only advance the slide timer.
    if (!_autoScroll && !_bouncing)
        return;
    CalloutGuard keep(this);
    if (_autoScroll)
        autoScrollChildren(dt);
    // Auto-scroll can finish into a bounce within this same frame, so the bounce may take its
    // first step immediately.
    if (_bouncing && keep.stillPlaced())
        bounceChildren(dt);
}

void ScrollView::startAutoScroll(const Vec2& direction, float speed, bool attenuated, float acceleration)
{
    _autoScrollAddUpTime = 0.0f;
    _autoScrollDir = direction;
    _isAutoScrollSpeedAttenuated = attenuated;
    _autoScrollOriginalSpeed = speed;
    _autoScroll = true;
    _autoScrollAcceleration = acceleration;
}

void ScrollView::stopAutoScroll()
{
    _autoScroll = false;
    _autoScrollAddUpTime = 0.0f;
    _autoScrollOriginalSpeed = 0.0f;
}

void ScrollView::startAutoScrollChildrenWithDestination(const Vec2& destination, float time, bool attenuated)
{
    // Speed and acceleration divide by the time: a time that is not positive
    // (or not a number) arrives at once instead of moving at infinite speed.
    if (!(time > 0.0f)) {
        logMessage("ScrollView: scroll time %g is not positive; jumping to the destination", time);
        jumpToDestination(destination);
        return;
    }
    _needCheckAutoScrollDestination = false;
    _autoScrollDestination = destination;
    // Distance is measured from the inner container's current position, so the scroll covers only
    // what remains.
    Vec2 distance = destination - _innerContainer->getPosition();
    Vec2 direction = normalized(distance);
    float length = distance.length();
    float acceleration = kInertiaAcceleration;
    float speed;
    if (attenuated) {
        // With v = 2L/t and a = −2L/t², the speed reaches zero exactly at time t after covering L.
        // For example, L = 100 and t = 0.5 give v = 400 and a = −800.
        acceleration = -(2.0f * length) / (time * time);
        speed = 2.0f * length / time;
    } else {
        // Constant speed would overshoot, so each step is clamped against the destination by
        // `checkCustomScrollDestination`.
        _needCheckAutoScrollDestination = true;
        speed = length / time;
    }
    startAutoScroll(direction, speed, attenuated, acceleration);
}

void ScrollView::finishAutoScroll()
{
    _autoScroll = false;
    _autoScrollOriginalSpeed = 0.0f;
    _autoScrollAddUpTime = 0.0f;
    // Ending a scroll past an edge hands over to a bounce.
    checkNeedBounce();
}

void ScrollView::autoScrollChildren(float dt)
{
    // A step whose scroll events removed the view ends the motion there.
    CalloutGuard keep(this);
    float t0 = _autoScrollAddUpTime;
    _autoScrollAddUpTime += dt;
    if (_isAutoScrollSpeedAttenuated) {
        float speed = _autoScrollOriginalSpeed + _autoScrollAcceleration * _autoScrollAddUpTime;
        // The scroll stops once the attenuated speed at the end of this step would be zero or
        // negative.
        if (speed <= 0.0f) {
            finishAutoScroll();
            return;
        }
        // Exact displacement over [t0, t0+dt] under constant acceleration: dt·(v0 + a·(t0 +
        // dt/2)). For example, v0 = 1000, a = −1000, t0 = 0, dt = 0.1 gives 95.
        float s = dt * (_autoScrollOriginalSpeed + _autoScrollAcceleration * (2.0f * t0 + dt) * 0.5f);
        const bool free = scrollChildren(_autoScrollDir.x * s, _autoScrollDir.y * s);
        if (!keep.stillPlaced())
            stopAutoScroll();
        else if (!free)
            finishAutoScroll();
        return;
    }
    float x = _autoScrollDir.x * dt * _autoScrollOriginalSpeed;
    float y = _autoScrollDir.y * dt * _autoScrollOriginalSpeed;
    if (_needCheckAutoScrollDestination) {
        // `checkCustomScrollDestination` clamps x and y to land on the destination and returns
        // false when it does, which finishes the scroll after this step.
        bool reached = !checkCustomScrollDestination(&x, &y);
        bool free = scrollChildren(x, y);
        if (!keep.stillPlaced())
            stopAutoScroll();
        else if (reached || !free)
            finishAutoScroll();
        return;
    }
    const bool free = scrollChildren(x, y);
    if (!keep.stillPlaced())
        stopAutoScroll();
    else if (!free)
        finishAutoScroll();
}

// Clamps the step so the container's left/bottom edge lands exactly on the destination. For
// example, bottom 80, dest.y 100 and *y = 30 upward gives 110 ≥ 100, so *y becomes 20. Returns
// true while the destination is still ahead.
bool ScrollView::checkCustomScrollDestination(float* x, float* y)
{
    const float left = _innerContainer->getLeftBoundary();
    const float bottom = _innerContainer->getBottomBoundary();
    const Vec2& dest = _autoScrollDestination;
    bool ahead = true;
    auto clampY = [&](bool up) {
        if (up ? bottom + *y >= dest.y : bottom + *y <= dest.y) {
            *y = dest.y - bottom;
            ahead = false;
        }
    };
    auto clampX = [&](bool right) {
        if (right ? left + *x >= dest.x : left + *x <= dest.x) {
            *x = dest.x - left;
            ahead = false;
        }
    };
    switch (_direction) {
    case Direction::VERTICAL:
        clampY(_autoScrollDir.y > 0.0f);
        break;
    case Direction::HORIZONTAL:
        clampX(_autoScrollDir.x > 0.0f);
        break;
    case Direction::BOTH:
        // In BOTH mode, the clamp direction comes from each step's sign, and an axis that is not
        // moving is left untouched.
        if (*x != 0.0f)
            clampX(*x > 0.0f);
        if (*y != 0.0f)
            clampY(*y > 0.0f);
        break;
    case Direction::NONE:
        break;
    }
    return ahead;
}

// ---- Bounce -----------------------------------------------------------------

bool ScrollView::checkBounceBoundary()
{
    const Layout* inner = _innerContainer;
    // Each side's flag is set in order (bottom, top, right, left) and its edge event is
    // dispatched. A failed dispatch returns false at once, leaving the later flags as they were.
    _bottomBounceNeeded = inner->getBottomBoundary() > _bottomBoundary;
    if (_bottomBounceNeeded && !dispatchScrollEvent(EventType::SCROLL_TO_BOTTOM))
        return false;
    _topBounceNeeded = inner->getTopBoundary() < _topBoundary;
    if (_topBounceNeeded && !dispatchScrollEvent(EventType::SCROLL_TO_TOP))
        return false;
    _rightBounceNeeded = inner->getRightBoundary() < _rightBoundary;
    if (_rightBounceNeeded && !dispatchScrollEvent(EventType::SCROLL_TO_RIGHT))
        return false;
    _leftBounceNeeded = inner->getLeftBoundary() > _leftBoundary;
    return !_leftBounceNeeded || dispatchScrollEvent(EventType::SCROLL_TO_LEFT);
}

bool ScrollView::checkNeedBounce()
{
    if (!_bounceEnabled)
        return false;
    // The edge events may remove the view: it then starts no bounce.
    CalloutGuard keep(this);
    if (!checkBounceBoundary())
        return false;
    const float w = _contentSize.width;
    const float h = _contentSize.height;
    const float left = _innerContainer->getLeftBoundary();
    const float right = _innerContainer->getRightBoundary();
    const float top = _innerContainer->getTopBoundary();
    const float bottom = _innerContainer->getBottomBoundary();
    Vec2 v;
    // Corners are tested before single sides. The vector v moves the overshooting edge(s) back to
    // the content rectangle's corners (0,0), (w,0), (0,h) and (w,h).
    if (_topBounceNeeded && _leftBounceNeeded)
        v = Vec2(0.0f, h) - Vec2(left, top);
    else if (_topBounceNeeded && _rightBounceNeeded)
        v = Vec2(w, h) - Vec2(right, top);
    else if (_bottomBounceNeeded && _leftBounceNeeded)
        v = Vec2(0.0f, 0.0f) - Vec2(left, bottom);
    else if (_bottomBounceNeeded && _rightBounceNeeded)
        v = Vec2(w, 0.0f) - Vec2(right, bottom);
    else if (_topBounceNeeded)
        v = Vec2(0.0f, h) - Vec2(0.0f, top);
    else if (_bottomBounceNeeded)
        v = Vec2(0.0f, 0.0f) - Vec2(0.0f, bottom);
    else if (_leftBounceNeeded)
        v = Vec2(0.0f, 0.0f) - Vec2(left, 0.0f);
    else if (_rightBounceNeeded)
        v = Vec2(w, 0.0f) - Vec2(right, 0.0f);
    else
        return false;
    _bounceDir = normalized(v);
    // Constant speed that covers the overshoot in `kBounceDuration`. For example, a 50-unit
    // overshoot bounces at 250 units per second.
    _bounceOriginalSpeed = v.length() / kBounceDuration;
    _bouncing = true;
    return true;
}

void ScrollView::stopBounce()
{
    _bouncing = false;
    _bounceOriginalSpeed = 0.0f;
    _leftBounceNeeded = false;
    _rightBounceNeeded = false;
    _topBounceNeeded = false;
    _bottomBounceNeeded = false;
}

void ScrollView::bounceChildren(float dt)
{
    CalloutGuard keep(this);
    if (_bounceOriginalSpeed <= 0.0f)
        stopBounce();
    float step = dt * _bounceOriginalSpeed;
    // The bounce ends on the step that reaches a boundary, because `bounceScrollChildren` then
    // returns false.
    if (!bounceScrollChildren(_bounceDir.x * step, _bounceDir.y * step))
        stopBounce();
}

bool ScrollView::bounceScrollChildren(float x, float y)
{
    // A zero step counts as free, so the bounce goes on.
    if (x == 0.0f && y == 0.0f)
        return true;
    const float left = _innerContainer->getLeftBoundary();
    const float right = _innerContainer->getRightBoundary();
    const float top = _innerContainer->getTopBoundary();
    const float bottom = _innerContainer->getBottomBoundary();
    float moveX = x;
    float moveY = y;
    bool free = true;
    // An edge event that removes the view ends the step without a move.
    CalloutGuard keep(this);
    // A step that would cross a boundary is shortened to land exactly on it, and is reported as
    // not free after the edge event.
    if (x > 0.0f && right + x >= _rightBoundary) {
        if (!dispatchScrollEvent(EventType::BOUNCE_RIGHT))
            return false;
        moveX = _rightBoundary - right;
        free = false;
    }
    if (x < 0.0f && left + x <= _leftBoundary) {
        if (!dispatchScrollEvent(EventType::BOUNCE_LEFT))
            return false;
        moveX = _leftBoundary - left;
        free = false;
    }
    if (y > 0.0f && top + y >= _topBoundary) {
        if (!dispatchScrollEvent(EventType::BOUNCE_TOP))
            return false;
        moveY = _topBoundary - top;
        free = false;
    }
    if (y < 0.0f && bottom + y <= _bottomBoundary) {
        if (!dispatchScrollEvent(EventType::BOUNCE_BOTTOM))
            return false;
        moveY = _bottomBoundary - bottom;
        free = false;
    }
    // Moves the children by the possibly clamped step without the scroll-boundary checks of
    // `scrollChildren`.
    moveChildren(moveX, moveY);
    return free;
}

} // namespace calyx::ui
