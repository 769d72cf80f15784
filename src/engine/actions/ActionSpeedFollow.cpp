/*
 * Holds actions that steer others rather than timing themselves. Speed owns one retained interval
 * action, starts and stops it on its own target, and passes each step on with the delta time
 * multiplied by the speed, so it is done exactly when the inner action is. Follow retains a
 * followed node and, at init, works out a clamp range for its target's position from the window
 * size and an optional world rectangle. Each step then places the target so the followed node sits
 * at the screen centre.
 */
#include "engine/actions/ActionSpeedFollow.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <new>

namespace calyx {

// ---- Speed ----

Speed::~Speed()
{
    if (_innerAction != nullptr)
        _innerAction->release();
}

Speed* Speed::create(ActionInterval* action, float speed)
{
    Speed* result = new (std::nothrow) Speed();
    if (result == nullptr)
        return nullptr;
    if (!result->initWithAction(action, speed)) {
        // Not yet autoreleased, so a plain delete frees the half-built action.
        delete result;
        return nullptr;
    }
    result->autorelease();
    return result;
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    if (refusesInner(action, "Speed"))
        return false;
    setRetained(_innerAction, action);
    _speed = speed;
    return true;
}

void Speed::setInnerAction(ActionInterval* action)
{
    if (!refusesInner(action, "Speed::setInnerAction"))
        setRetained(_innerAction, action);
}

bool Speed::holds(const Action* action) const
{
    return action == this || (_innerAction != nullptr && _innerAction->holds(action));
}

Speed* Speed::clone() const
{
    ActionInterval* inner = _innerAction != nullptr ? _innerAction->clone() : nullptr;
    // Null when there is no inner action or its clone fails; otherwise a new Speed at the same
    // rate.
    return inner != nullptr ? create(inner, _speed) : nullptr;
}

Speed* Speed::reverse() const
{
    ActionInterval* inner = _innerAction != nullptr ? _innerAction->reverse() : nullptr;
    return inner != nullptr ? create(inner, _speed) : nullptr;
}

// A Speed constructed without an inner action is done at once.
bool Speed::isDone() const
{
    return _innerAction == nullptr || _innerAction->isDone();
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    // The inner action runs on the same target, so its updates write to the node this Speed was
    // started with.
    if (_innerAction != nullptr)
        _innerAction->startWithTarget(target);
}

void Speed::stop()
{
    // The inner action is stopped first, while this action still has its target set.
    if (_innerAction != nullptr)
        _innerAction->stop();
    Action::stop();
}

void Speed::step(float dt)
{
    if (_innerAction != nullptr)
        _innerAction->step(dt * _speed);
}

// ---- Follow ----

Follow::~Follow()
{
    if (_followedNode != nullptr)
        _followedNode->release();
}

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    Follow* result = new (std::nothrow) Follow();
    if (result == nullptr)
        return nullptr;
    if (!result->initWithTarget(followedNode, rect)) {
        delete result;
        return nullptr;
    }
    result->autorelease();
    return result;
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    if (followedNode == nullptr) {
        logMessage("Follow: the followed node is null");
        return false;
    }
    // Retaining before releasing keeps the node alive when it is the same one already held.
    followedNode->retain();
    if (_followedNode != nullptr)
        _followedNode->release();
    _followedNode = followedNode;
    _worldRect = rect;
    _boundarySet = !rect.equals(Rect::Zero);
    _boundaryFullyCovered = false;

    const Size& winSize = Director::getInstance()->getWinSize();
    _fullScreenSize = Vec2(winSize.width, winSize.height);
    _halfScreenSize = _fullScreenSize * 0.5f;

    if (_boundarySet) {
        // Each bound is a position for the target. Example: on a screen 480 wide, a rect at origin
        // 0 with width 1000 gives left −520 and right 0, so the target's x stays in −520..0 and
        // the world's edges never scroll into view.
        _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
        _rightBoundary = -rect.origin.x;
        _topBoundary = -rect.origin.y;
        _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);

        // A world narrower (or lower) than the screen is centred on it.
        if (_rightBoundary < _leftBoundary)
            _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2.0f;
        if (_topBoundary < _bottomBoundary)
            _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2.0f;

        // Example for x: a 300-wide rect at origin 0 on a 480 screen gives left 180 and right 0,
        // and both then become 90. When both axes collapse like this, step returns before touching
        // the target.
        if (_topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary)
            _boundaryFullyCovered = true;
    }
    return true;
}

Follow* Follow::clone() const
{
    return create(_followedNode, _worldRect);
}

Follow* Follow::reverse() const
{
    return clone();
}

bool Follow::isDone() const
{
    return _followedNode == nullptr || !_followedNode->isRunning();
}

void Follow::stop()
{
    Action::stop();
}

void Follow::step(float)
{
    if (_target == nullptr || _followedNode == nullptr)
        return;
    if (!_boundarySet) {
        // Example: half screen (240, 160) and the followed node at (300, 100) put the target at
        // (−60, 60), which draws the followed node at the centre.
        _target->setPosition(_halfScreenSize - _followedNode->getPosition());
        return;
    }
    if (_boundaryFullyCovered)
        return;
    const Vec2 p = _halfScreenSize - _followedNode->getPosition();
    // min and max put each pair in order, so clamp gets a valid range even when setBoudarySet
    // turned the flag on and init never computed the bounds.
    const float x = std::clamp(p.x, std::min(_leftBoundary, _rightBoundary), std::max(_leftBoundary, _rightBoundary));
    const float y = std::clamp(p.y, std::min(_bottomBoundary, _topBoundary), std::max(_bottomBoundary, _topBoundary));
    _target->setPosition(x, y);
}

} // namespace calyx
