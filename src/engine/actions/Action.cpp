#include "engine/actions/Action.h"

#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"

#include <algorithm>
#include <cfloat>

namespace calyx {

Action::Action() = default;

Action::~Action() = default;

std::string Action::getDescription() const
{
    return formatToString("<Action | Tag = %d", _tag);
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

bool Action::isDone() const
{
    return true;
}

bool Action::holds(const Action* action) const
{
    return action == this;
}

bool Action::refusesInner(const Action* inner, const char* who) const
{
    if (inner == nullptr) {
        logMessage("%s: the inner action is null", who);
        return true;
    }
    if (inner->holds(this)) {
        logMessage("%s: the inner action holds this action; an action cannot run itself", who);
        return true;
    }
    return false;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = target;
    _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float) { }

void Action::update(float) { }

FiniteTimeAction* FiniteTimeAction::clone() const
{
    return nullptr;
}

FiniteTimeAction* FiniteTimeAction::reverse() const
{
    return nullptr;
}

ActionInterval* ActionInterval::clone() const
{
    return nullptr;
}

ActionInterval* ActionInterval::reverse() const
{
    return nullptr;
}

bool ActionInterval::initWithDuration(float d)
{
    // A zero duration would divide by zero in step; the smallest positive
    // float keeps the two-step run (progress 0, then 1).
    _duration = d == 0.0f ? FLT_EPSILON : d;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

void ActionInterval::setAmplitudeRate(float) { }

float ActionInterval::getAmplitudeRate()
{
    return 0.0f;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

void ActionInterval::step(float dt)
{
    // The first step after a start drops its delta: the frame that started
    // the action may have been long (a scene switch, a texture load).
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0f;
    } else {
        _elapsed += dt;
    }

    float progress = _elapsed / std::max(_duration, FLT_EPSILON);
    // Written so that NaN ends up as 1: every comparison with NaN is false.
    if (progress < 1.0f)
        progress = progress > 0.0f ? progress : 0.0f;
    else
        progress = 1.0f;
    update(progress);
}

ActionInstant* ActionInstant::clone() const
{
    return nullptr;
}

ActionInstant* ActionInstant::reverse() const
{
    return nullptr;
}

bool ActionInstant::isDone() const
{
    return true;
}

void ActionInstant::step(float)
{
    update(1.0f);
}

void ActionInstant::update(float) { }

} // namespace calyx
