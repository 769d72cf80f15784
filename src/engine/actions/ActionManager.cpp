#include "engine/actions/ActionManager.h"

#include "engine/actions/Action.h"
#include "engine/base/Log.h"
#include "engine/base/ObjectArray.h"
#include "engine/scene/Node.h"

#include <new>

namespace calyx {

namespace {

constexpr int kInitialActionCapacity = 4;

Action* actionAt(const ObjectArray* actions, int index)
{
    return static_cast<Action*>(actions->items[index]);
}

} // namespace

ActionManager::ActionManager() = default;

ActionManager::~ActionManager()
{
    removeAllActions();
}

ActionManager::Entry* ActionManager::findEntry(const Node* target) const
{
    if (target == nullptr || _targets.empty())
        return nullptr;
    auto found = _targets.find(target);
    return found != _targets.end() ? found->second : nullptr;
}

void ActionManager::deleteEntry(Entry* entry)
{
    // Unlinked before anything is released: the releases below may run
    // destructors that call back into this manager.
    _targets.erase(entry->target);
    if (entry->previous != nullptr)
        entry->previous->next = entry->next;
    else
        _first = entry->next;
    if (entry->next != nullptr)
        entry->next->previous = entry->previous;
    else
        _last = entry->previous;
    if (_currentTarget == entry)
        _currentTarget = nullptr;

    objectArrayFree(entry->actions);
    Node* target = entry->target;
    delete entry;
    target->release();
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (action == nullptr || target == nullptr) {
        logMessage("ActionManager::addAction: null %s ignored", action == nullptr ? "action" : "target");
        return;
    }

    Entry* entry = findEntry(target);
    bool created = false;
    if (entry == nullptr) {
        entry = new (std::nothrow) Entry;
        if (entry == nullptr) {
            logMessage("ActionManager::addAction: out of memory, action not added");
            return;
        }
        entry->paused = paused;
        entry->target = target;
        _targets.emplace(target, entry);
        entry->previous = _last;
        if (_last != nullptr)
            _last->next = entry;
        else
            _first = entry;
        _last = entry;
        target->retain();
        created = true;
    }

    if (entry->actions == nullptr) {
        entry->actions = objectArrayCreate(kInitialActionCapacity);
    } else if (objectArrayContains(entry->actions, action)) {
        // A second run of the same object would start it twice and step it
        // twice per frame; one instance runs once (clone it to run it again).
        logMessage("ActionManager::addAction: the action is already running on this node");
        return;
    }

    bool stored = entry->actions != nullptr;
    if (stored && entry->actions->count == entry->actions->capacity)
        stored = objectArrayDoubleCapacity(entry->actions);
    if (stored)
        stored = objectArrayAppend(entry->actions, action);
    if (!stored) {
        logMessage("ActionManager::addAction: out of memory, action not added");
        if (created && entry != _currentTarget)
            deleteEntry(entry);
        return;
    }

    action->startWithTarget(target);
}

void ActionManager::removeAllActions()
{
    for (Entry* entry = _first; entry != nullptr;) {
        Entry* next = entry->next;
        removeAllActionsFromTarget(entry->target);
        entry = next;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    Entry* entry = findEntry(target);
    if (entry == nullptr)
        return;

    if (entry->actions != nullptr) {
        if (entry->currentAction != nullptr && !entry->currentActionSalvaged
            && objectArrayContains(entry->actions, entry->currentAction)) {
            entry->currentAction->retain();
            entry->currentActionSalvaged = true;
        }
        objectArrayRemoveAll(entry->actions);
    }

    if (entry == _currentTarget)
        _currentTargetSalvaged = true;
    else
        deleteEntry(entry);
}

void ActionManager::removeActionAtIndex(int index, Entry* entry)
{
    Action* action = actionAt(entry->actions, index);
    if (action == entry->currentAction && !entry->currentActionSalvaged) {
        entry->currentAction->retain();
        entry->currentActionSalvaged = true;
    }

    objectArrayRemoveAt(entry->actions, index, true);

    // The pass then continues with the action that moved into this place.
    if (entry->actionIndex >= index)
        entry->actionIndex--;

    if (entry->actions->count == 0) {
        if (entry == _currentTarget)
            _currentTargetSalvaged = true;
        else
            deleteEntry(entry);
    }
}

void ActionManager::removeAction(Action* action)
{
    if (action == nullptr)
        return;
    Entry* entry = findEntry(action->getOriginalTarget());
    if (entry == nullptr || entry->actions == nullptr)
        return;
    int index = objectArrayIndexOf(entry->actions, action);
    if (index >= 0)
        removeActionAtIndex(index, entry);
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    Entry* entry = findEntry(target);
    if (entry == nullptr || entry->actions == nullptr)
        return;
    for (int i = 0; i < entry->actions->count; ++i) {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            removeActionAtIndex(i, entry);
            return;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    Entry* entry = findEntry(target);
    if (entry == nullptr || entry->actions == nullptr)
        return;
    int limit = entry->actions->count;
    for (int i = 0; i < limit;) {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            // The last removal may delete the entry (outside a pass over it).
            bool last = entry->actions->count == 1;
            removeActionAtIndex(i, entry);
            if (last)
                return;
            --limit;
        } else {
            ++i;
        }
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    Entry* entry = findEntry(target);
    if (entry == nullptr || entry->actions == nullptr)
        return nullptr;
    for (int i = 0; i < entry->actions->count; ++i) {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag)
            return action;
    }
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    Entry* entry = findEntry(target);
    if (entry == nullptr || entry->actions == nullptr)
        return 0;
    return entry->actions->count;
}

void ActionManager::pauseTarget(Node* target)
{
    if (Entry* entry = findEntry(target))
        entry->paused = true;
}

void ActionManager::resumeTarget(Node* target)
{
    if (Entry* entry = findEntry(target))
        entry->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> paused;
    for (Entry* entry = _first; entry != nullptr; entry = entry->next) {
        if (!entry->paused) {
            entry->paused = true;
            paused.pushBack(entry->target);
        }
    }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targets)
{
    for (Node* target : targets)
        resumeTarget(target);
}

void ActionManager::update(float dt)
{
    // A pass started from inside a step would lose track of the outer pass's
    // entry and action, which the salvage rules depend on.
    if (_updating) {
        logMessage("ActionManager::update: called from inside an action's step; ignored");
        return;
    }
    _updating = true;
    // A step may drop the last reference to this manager (a node moved to
    // another manager); it must outlive its own pass.
    retain();

    for (Entry* entry = _first; entry != nullptr;) {
        _currentTarget = entry;
        _currentTargetSalvaged = false;

        if (!entry->paused && entry->actions != nullptr && entry->actions->count > 0) {
            // Count and storage are read anew after every step: any step may
            // add or remove actions of this very list.
            for (entry->actionIndex = 0; entry->actionIndex < entry->actions->count; entry->actionIndex++) {
                Action* action = actionAt(entry->actions, entry->actionIndex);
                entry->currentAction = action;
                if (action == nullptr)
                    continue;

                entry->currentActionSalvaged = false;
                action->step(dt);

                if (entry->currentActionSalvaged) {
                    // Removed during its own step: drop the reference the
                    // removal kept for it.
                    action->release();
                } else if (action->isDone()) {
                    action->stop();
                    if (entry->currentActionSalvaged) {
                        // Its stop removed it already.
                        action->release();
                        entry->currentAction = nullptr;
                        continue;
                    }
                    entry->currentAction = nullptr;
                    // Removed from the entry being walked rather than looked up
                    // through its original target: an action whose original
                    // target was changed while it ran would otherwise stay in
                    // the list and be stepped again after its stop.
                    int index = objectArrayIndexOf(entry->actions, action);
                    if (index >= 0)
                        removeActionAtIndex(index, entry);
                }

                entry->currentAction = nullptr;
            }
        }

        Entry* next = entry->next;
        if (_currentTargetSalvaged && (entry->actions == nullptr || entry->actions->count == 0))
            deleteEntry(entry);
        entry = next;
    }

    _currentTarget = nullptr;
    _updating = false;
    release();
}

} // namespace calyx
