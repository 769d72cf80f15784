/*
 * Drives a progress timer's percentage over an action's time. Both actions look up their target as
 * a progress timer once per start and keep that pointer; each update then moves linearly from a
 * from percentage to a to percentage, and does nothing while no timer was found. ProgressTo takes
 * its from value off the timer at every start, while ProgressFromTo keeps the two values it was
 * given.
 */
#include "engine/actions/ActionProgress.h"

#include "engine/scene/Node.h"
#include "engine/scene/ProgressTimer.h"

#include <new>

namespace calyx {

namespace {

// Scripts can run these actions on any node: only a progress timer is driven.
ProgressTimer* asProgressTimer(Node* target)
{
    // A failed cast yields null, which makes every later update of the action a no-op.
    return dynamic_cast<ProgressTimer*>(target);
}

} // namespace

ProgressTo* ProgressTo::create(float duration, float percent)
{
    ProgressTo* action = new (std::nothrow) ProgressTo();
    if (action == nullptr)
        return nullptr;
    action->initWithDuration(duration, percent);
    action->autorelease();
    return action;
}

bool ProgressTo::initWithDuration(float duration, float percent)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _to = percent;
    return true;
}

ProgressTo* ProgressTo::clone() const
{
    return ProgressTo::create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const
{
    return nullptr;
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _timer = asProgressTimer(target);
    // Read again at each start, so a repeated or reused action begins from wherever the timer
    // stands. On a target that is not a timer the old value stays, but update never uses it.
    if (_timer != nullptr)
        _from = _timer->getPercentage();
}

void ProgressTo::update(float t)
{
    if (_target == nullptr || _timer == nullptr)
        return;
    // Example: from 20 to 80 at t 0.5 writes 20 + 60 × 0.5 = 50.
    _timer->setPercentage(_from + (_to - _from) * t);
}

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    ProgressFromTo* action = new (std::nothrow) ProgressFromTo();
    if (action == nullptr)
        return nullptr;
    action->initWithDuration(duration, fromPercentage, toPercentage);
    action->autorelease();
    return action;
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const
{
    return ProgressFromTo::create(_duration, _from, _to);
}

ProgressFromTo* ProgressFromTo::reverse() const
{
    return ProgressFromTo::create(_duration, _to, _from);
}

void ProgressFromTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _timer = asProgressTimer(target);
}

void ProgressFromTo::update(float t)
{
    if (_target == nullptr || _timer == nullptr)
        return;
    _timer->setPercentage(_from + (_to - _from) * t);
}

} // namespace calyx
