/*
 * Runs the tween action: create allocates and initialises it, startWithTarget finds the delegate
 * and the span from `from` to `to`, and each update hands the delegate the value for t under the
 * key.
 */
#include "engine/actions/ActionTween.h"

#include "engine/scene/Node.h"

#include <new>

namespace calyx {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    ActionTween* action = new (std::nothrow) ActionTween();
    if (action == nullptr)
        return nullptr;
    if (!action->initWithDuration(duration, key, from, to)) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

ActionTween* ActionTween::clone() const
{
    return ActionTween::create(_duration, _key, _from, _to);
}

ActionTween* ActionTween::reverse() const
{
    return ActionTween::create(_duration, _key, _to, _from);
}

void ActionTween::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Scripts can run a tween on any node; only delegates are driven.
    _delegate = dynamic_cast<ActionTweenDelegate*>(target);
    // The span is worked out at each start, so a reversed or cloned tween gets its own.
    _delta = _to - _from;
}

void ActionTween::update(float t)
{
    if (_target == nullptr || _delegate == nullptr)
        return;
    // For from 2 and to 10 the span is 8; at t = 0.25 the value is 10 - 8 * 0.75 = 4, and at t = 1
    // it is exactly 10.
    _delegate->updateTweenAction(_to - _delta * (1.0f - t), _key);
}

} // namespace calyx
