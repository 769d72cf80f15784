// A node's share of the director's services: its update and selector timers
// on the scheduler, its actions on the action manager, and swapping the
// services themselves.

#include "engine/scene/Node.h"

#include "engine/actions/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"

#include <string>

namespace calyx {

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher)
        return;
    // Listeners registered for this node are dropped from the old dispatcher, not carried over to
    // the new one.
    if (_eventDispatcher != nullptr)
        _eventDispatcher->removeEventListenersForTarget(this);
    setRetained(_eventDispatcher, dispatcher);
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager)
        return;
    // Running actions are removed, not moved: they have to be run again on the new manager.
    if (_actionManager != nullptr)
        _actionManager->removeAllActionsFromTarget(this);
    setRetained(_actionManager, actionManager);
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler)
        return;
    // Timers on the old scheduler are cancelled, not moved to the new one.
    if (_scheduler != nullptr)
        _scheduler->unscheduleAllForTarget(this);
    setRetained(_scheduler, scheduler);
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    if (_scheduler == nullptr)
        return;
    // !_running is passed on, so a node outside a running tree is scheduled in the same state as
    // its other timers. Without a scheduler nothing is scheduled.
    _scheduler->schedulePerFrame([this](float delta) { update(delta); }, this, priority, !_running);
}

void Node::unscheduleUpdate()
{
    if (_scheduler != nullptr)
        _scheduler->unscheduleUpdate(this);
    // Without a script engine the handler id is simply forgotten.
    if (_updateScriptHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny())
            engine->removeScriptHandler(_updateScriptHandler);
        _updateScriptHandler = 0;
    }
}

void Node::schedule(SEL_SCHEDULE selector)
{
    // An interval of 0 runs the selector every frame, with no delay and no repeat limit.
    schedule(selector, 0.0f, kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    if (selector == nullptr) {
        logMessage("Node::schedule: null selector ignored");
        return;
    }
    if (_scheduler != nullptr)
        _scheduler->schedule(selector, this, interval, repeat, delay, !_running);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (selector == nullptr || _scheduler == nullptr)
        return;
    _scheduler->unschedule(selector, this);
}

void Node::unscheduleAllCallbacks()
{
    if (_scheduler != nullptr)
        _scheduler->unscheduleAllForTarget(this);
}

bool Node::isScheduled(SEL_SCHEDULE selector)
{
    // The scheduler answers by key only, and selector timers carry no key.
    (void)selector;
    // The selector is ignored: the answer concerns the empty key on this target.
    return _scheduler != nullptr && _scheduler->isScheduled(std::string(), this);
}

Action* Node::runAction(Action* action)
{
    if (action == nullptr) {
        logMessage("Node::runAction: null action ignored");
        return nullptr;
    }
    if (_actionManager != nullptr)
        _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    if (_actionManager != nullptr)
        _actionManager->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    // Removes the action whatever its target, since this node is not passed along.
    if (_actionManager != nullptr)
        _actionManager->removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    if (_actionManager != nullptr)
        _actionManager->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag)
{
    if (_actionManager != nullptr)
        _actionManager->removeAllActionsByTag(tag, this);
}

Action* Node::getActionByTag(int tag)
{
    // Null when there is no manager or no action with that tag.
    return _actionManager != nullptr ? _actionManager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const
{
    return _actionManager != nullptr ? _actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

} // namespace calyx
