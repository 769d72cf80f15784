#include "engine/actions/ActionProgress.h"

#include "engine/scene/Node.h"

#include <new>

// The progress timer node arrives separately; until it does, no target is a
// progress timer and both actions only run their time.
#if __has_include("engine/scene/ProgressTimer.h")
#include "engine/scene/ProgressTimer.h"
#define CALYX_HAS_PROGRESS_TIMER 1
#else
#define CALYX_HAS_PROGRESS_TIMER 0
#endif

namespace calyx {

namespace {

// Scripts can run these actions on any node: only a progress timer is driven.
ProgressTimer* asProgressTimer([[maybe_unused]] Node* target)
{
#if CALYX_HAS_PROGRESS_TIMER
    return dynamic_cast<ProgressTimer*>(target);
#else
    return nullptr;
#endif
}

void setPercentage([[maybe_unused]] ProgressTimer* timer, [[maybe_unused]] float percentage)
{
#if CALYX_HAS_PROGRESS_TIMER
    timer->setPercentage(percentage);
#endif
}

float getPercentage([[maybe_unused]] ProgressTimer* timer)
{
#if CALYX_HAS_PROGRESS_TIMER
    return timer->getPercentage();
#else
    return 0.0f;
#endif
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

ProgressTo* ProgressTo::clone() const { return ProgressTo::create(_duration, _to); }

ProgressTo* ProgressTo::reverse() const { return nullptr; }

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _timer = asProgressTimer(target);
    if (_timer != nullptr)
        _from = getPercentage(_timer);
}

void ProgressTo::update(float t)
{
    if (_target == nullptr || _timer == nullptr)
        return;
    setPercentage(_timer, _from + (_to - _from) * t);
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

ProgressFromTo* ProgressFromTo::clone() const { return ProgressFromTo::create(_duration, _from, _to); }

ProgressFromTo* ProgressFromTo::reverse() const { return ProgressFromTo::create(_duration, _to, _from); }

void ProgressFromTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _timer = asProgressTimer(target);
}

void ProgressFromTo::update(float t)
{
    if (_target == nullptr || _timer == nullptr)
        return;
    setPercentage(_timer, _from + (_to - _from) * t);
}

} // namespace calyx
