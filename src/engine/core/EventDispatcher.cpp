/*
 * Routes events to listeners grouped by listener ID, with each group split into scene-graph
 * listeners (priority 0, tied to a node) and fixed-priority listeners, and the dispatcher holding
 * one reference on each listener it takes in. While a dispatch runs (_inDispatch above zero),
 * structure changes are deferred: additions wait in _toAddedListeners, while removals empty the
 * listener's slot and park it in _toRemovedListeners. updateListeners applies both once the
 * outermost dispatch ends. Ordering is lazy: changes set dirty flags per ID, and
 * sortEventListeners sorts just before delivery, fixed listeners by priority and scene-graph
 * listeners by ranking nodes in drawing order.
 */
#include "engine/core/EventDispatcher.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcherDelivery.h"
#include "engine/core/EventListenerAcceleration.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/core/EventListenerFocus.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerMouse.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventTouch.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace calyx {

namespace {

// Listener ID returned for game-controller events.
const std::string kGameControllerListenerID = "__cc_controller";
// A static object, so the reference returned for events without a listener ID stays valid after
// the call.
const std::string kEmptyListenerID;

// Capacity reserved once, when a listener list is first created.
constexpr size_t kListenerListCapacity = 100;

// A NaN Z order would break the ordering of the ranking: it ranks as 0.
float rankingZ(const Node* node)
{
    float z = node->getGlobalZOrder();
    return std::isnan(z) ? 0.0f : z;
}

} // namespace

// ---- EventListenerVector ----

EventDispatcher::EventListenerVector::~EventListenerVector()
{
    // The record owns both lists; deleting a null list does nothing.
    delete _sceneGraphListeners;
    delete _fixedListeners;
}

// Counts slots, including those emptied during a dispatch, until compact removes them.
size_t EventDispatcher::EventListenerVector::size() const
{
    size_t count = 0;
    if (_sceneGraphListeners)
        count += _sceneGraphListeners->size();
    if (_fixedListeners)
        count += _fixedListeners->size();
    return count;
}

bool EventDispatcher::EventListenerVector::empty() const
{
    // A list holding only emptied slots does not count as empty, so such a record survives until
    // compact runs.
    return (!_sceneGraphListeners || _sceneGraphListeners->empty()) && (!_fixedListeners || _fixedListeners->empty());
}

void EventDispatcher::EventListenerVector::push_back(EventListener* listener)
{
    // Priority 0 selects the scene-graph list and any other value the fixed list; the list is
    // allocated on first use.
    std::vector<EventListener*>*& list = listener->getFixedPriority() == 0 ? _sceneGraphListeners : _fixedListeners;
    if (!list) {
        list = new std::vector<EventListener*>();
        list->reserve(kListenerListCapacity);
    }
    list->push_back(listener);
}

// Erases the null slots left by removals made during a dispatch and frees any list left empty.
// Example: fixed list [A(-2), null, B(-1), C(3)] with _gt0Index 3 has one null among its first 3
// slots, so the index becomes 2, which is C again once the erase leaves [A, B, C].
void EventDispatcher::EventListenerVector::compact()
{
    if (_fixedListeners) {
        // Keep the count of negative priorities pointing at the same listeners.
        const auto negatives = std::min(static_cast<size_t>(_gt0Index), _fixedListeners->size());
        const auto removedBefore = std::count(
            _fixedListeners->begin(), _fixedListeners->begin() + static_cast<std::ptrdiff_t>(negatives), nullptr);
        _gt0Index -= static_cast<int>(removedBefore);
        _fixedListeners->erase(
            std::remove(_fixedListeners->begin(), _fixedListeners->end(), nullptr), _fixedListeners->end());
        if (_fixedListeners->empty())
            clearFixedListeners();
    }
    if (_sceneGraphListeners) {
        _sceneGraphListeners->erase(std::remove(_sceneGraphListeners->begin(), _sceneGraphListeners->end(), nullptr),
            _sceneGraphListeners->end());
        if (_sceneGraphListeners->empty())
            clearSceneGraphListeners();
    }
}

void EventDispatcher::EventListenerVector::clearSceneGraphListeners()
{
    delete _sceneGraphListeners;
    _sceneGraphListeners = nullptr;
}

void EventDispatcher::EventListenerVector::clearFixedListeners()
{
    delete _fixedListeners;
    _fixedListeners = nullptr;
    // No fixed listeners remain, so the count of negative priorities goes back to zero.
    _gt0Index = 0;
}

void EventDispatcher::EventListenerVector::clear()
{
    clearSceneGraphListeners();
    clearFixedListeners();
}

// ---- EventDispatcher ----

EventDispatcher::EventDispatcher()
{
    _listenerMap.max_load_factor(1.0f);
    _priorityDirtyFlagMap.max_load_factor(1.0f);
    _nodeListenersMap.max_load_factor(1.0f);
    _nodePriorityMap.max_load_factor(1.0f);
    _globalZOrderNodeMap.max_load_factor(1.0f);
    // Room for 50 queued additions and removals before the vectors grow.
    _toAddedListeners.reserve(50);
    _toRemovedListeners.reserve(50);
    // Custom IDs in this set survive removeAllEventListeners.
    _internalCustomListenerIDs.insert("event_come_to_foreground");
    _internalCustomListenerIDs.insert("event_come_to_background");
    _internalCustomListenerIDs.insert("event_renderer_recreated");
}

EventDispatcher::~EventDispatcher()
{
    // Every listener goes, the internal ones included.
    _internalCustomListenerIDs.clear();
    // Zeroed so the removals below erase and release at once and are not deferred.
    _inDispatch = 0;
    removeAllEventListeners();
    // Queued additions hold the reference from addEventListener but were never inserted, so they
    // are released here.
    for (EventListener* listener : _toAddedListeners) {
        listener->setRegistered(false);
        listener->release();
    }
    _toAddedListeners.clear();
    // Parked listeners still carry the dispatcher's reference.
    for (EventListener* listener : _toRemovedListeners)
        listener->release();
    _toRemovedListeners.clear();
    // The per-node vectors are owned here.
    for (auto& entry : _nodeListenersMap)
        delete entry.second;
    _nodeListenersMap.clear();
}

// The node's list is created on first use; listeners are kept in the order added, and duplicates
// are not checked.
void EventDispatcher::associateNodeAndEventListener(Node* node, EventListener* listener)
{
    std::vector<EventListener*>*& listeners = _nodeListenersMap[node];
    if (!listeners)
        listeners = new std::vector<EventListener*>();
    listeners->push_back(listener);
}

// Removes one occurrence and deletes the node's entry once its list is empty, so any key in the
// map has a non-empty list.
void EventDispatcher::dissociateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end())
        return;
    std::vector<EventListener*>* listeners = found->second;
    auto it = std::find(listeners->begin(), listeners->end(), listener);
    if (it != listeners->end())
        listeners->erase(it);
    if (listeners->empty()) {
        delete listeners;
        _nodeListenersMap.erase(found);
    }
}

// Outside a dispatch the listener is inserted at once; inside one it waits for updateListeners.
// Either way the dispatcher takes one reference here, which is dropped when the listener is
// removed.
void EventDispatcher::addEventListener(EventListener* listener)
{
    if (_inDispatch == 0)
        forceAddEventListener(listener);
    else
        _toAddedListeners.push_back(listener);
    listener->retain();
}

// A priority of 0 is set only by addEventListenerWithSceneGraphPriority, which rejects a null
// node, so the node here is expected to be non-null. A running node has its listeners resumed,
// which also marks it dirty so the next dispatch ranks it.
void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    const EventListener::ListenerID& listenerID = listener->getListenerID();
    EventListenerVector*& listeners = _listenerMap[listenerID];
    if (!listeners)
        listeners = new EventListenerVector();
    listeners->push_back(listener);

    if (listener->getFixedPriority() == 0) {
        setDirty(listenerID, SCENE_GRAPH_PRIORITY);
        Node* node = listener->getAssociatedNode();
        associateNodeAndEventListener(node, listener);
        if (node->isRunning())
            resumeEventListenersForTarget(node);
    } else {
        setDirty(listenerID, FIXED_PRIORITY);
    }
}

// Checks run in order: null arguments, double registration, then the listener's own availability
// check. Any failure leaves it unregistered and unretained. Unlike the fixed path, the paused
// state is not cleared here; forceAddEventListener resumes it only if the node is running.
void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (!listener || !node) {
        logMessage("EventDispatcher: a scene-graph listener needs a listener and a node");
        return;
    }
    if (listener->isRegistered()) {
        logMessage("EventDispatcher: listener already registered");
        return;
    }
    if (!listener->checkAvailable())
        return;

    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (!listener)
        return;
    // Without this check, the listener would land in the scene-graph list with a null node.
    if (fixedPriority == 0) {
        // 0 marks scene-graph listeners, which need a node.
        logMessage("EventDispatcher: fixed priority 0 is reserved for scene-graph listeners");
        return;
    }
    if (listener->isRegistered()) {
        logMessage("EventDispatcher: listener already registered");
        return;
    }
    if (!listener->checkAvailable())
        return;

    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    listener->setPaused(false);
    addEventListener(listener);
}

// Registers with fixed priority 1. If create returns null, nothing is registered and null is
// returned; otherwise the listener is returned so that the caller can remove it later.
EventListenerCustom* EventDispatcher::addCustomEventListener(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

// Drops the dispatcher's reference to the listener at index. Outside a dispatch the slot is erased
// and later entries shift down, which is why removeEventListenersForListenerID walks its indices
// from the end.
void EventDispatcher::detachFromSlot(std::vector<EventListener*>& list, size_t index)
{
    EventListener* listener = list[index];
    if (_inDispatch == 0) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        listener->release();
    } else {
        // A walk may be reading this list: the slot is emptied instead of
        // erased, and the listener lives until the outermost dispatch ends
        // (its own callback may still be running).
        list[index] = nullptr;
        _toRemovedListeners.push_back(listener);
    }
}

// Looks through every ID's lists for the listener; once found, it is unregistered, detached from
// its node, its ID marked dirty and its slot detached. Outside a dispatch the outer loop keeps
// going to delete every empty record it passes; inside one it stops as soon as the listener is
// found.
void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener || !listener->isRegistered())
        return;

    bool isFound = false;
    for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
        EventListenerVector* listeners = iter->second;
        const EventListener::ListenerID& listenerID = iter->first;

        if (!isFound) {
            // kind 0 is the scene-graph list and kind 1 the fixed list.
            for (int kind = 0; kind < 2 && !isFound; ++kind) {
                std::vector<EventListener*>* list
                    = kind == 0 ? listeners->getSceneGraphPriorityListeners() : listeners->getFixedPriorityListeners();
                if (!list)
                    continue;
                auto it = std::find(list->begin(), list->end(), listener);
                if (it == list->end())
                    continue;
                isFound = true;
                listener->setRegistered(false);
                if (Node* node = listener->getAssociatedNode()) {
                    dissociateNodeAndEventListener(node, listener);
                    listener->setAssociatedNode(nullptr);
                }
                setDirty(listenerID, kind == 0 ? SCENE_GRAPH_PRIORITY : FIXED_PRIORITY);
                detachFromSlot(*list, static_cast<size_t>(it - list->begin()));
            }
        }

        // Records are deleted only outside a dispatch: a walk may hold one.
        if (_inDispatch == 0 && listeners->empty()) {
            _priorityDirtyFlagMap.erase(listenerID);
            delete listeners;
            iter = _listenerMap.erase(iter);
        } else {
            ++iter;
        }
        if (isFound && _inDispatch > 0)
            break;
    }

    if (isFound)
        return;

    // A listener added during a dispatch is in no list yet: it is taken out of the queue and its
    // reference is dropped.
    auto it = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
    if (it != _toAddedListeners.end()) {
        _toAddedListeners.erase(it);
        listener->setRegistered(false);
        listener->release();
    }
}

// Clears the node from the ranking and dirty-tracking sets first, so they no longer refer to it.
// With recursive set, every descendant is then handled by a non-recursive call.
void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;

    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);
    _markedSubtrees.erase(target);

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        // removeEventListener changes the node's vector: walk a copy.
        std::vector<EventListener*> listenersCopy = *found->second;
        for (EventListener* listener : listenersCopy)
            removeEventListener(listener);
    }

    // Queued additions tied to this node are dropped too, releasing the reference addEventListener
    // took.
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getAssociatedNode() == target) {
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            listener->release();
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }

    if (recursive) {
        for (Node* child : target->getChildren())
            forEachBelow(child, [this](Node* node) { removeEventListenersForTarget(node, false); });
    }
}

void EventDispatcher::removeEventListenersForListenerID(const EventListener::ListenerID& listenerID)
{
    auto found = _listenerMap.find(listenerID);
    if (found != _listenerMap.end()) {
        EventListenerVector* listeners = found->second;
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<EventListener*>* list
                = kind == 0 ? listeners->getSceneGraphPriorityListeners() : listeners->getFixedPriorityListeners();
            if (!list)
                continue;
            // Walks from the back so that erasing slot i outside a dispatch does not shift slots
            // still to be visited; null slots hold listeners already detached.
            for (size_t i = list->size(); i-- > 0;) {
                EventListener* listener = (*list)[i];
                if (!listener)
                    continue;
                listener->setRegistered(false);
                if (Node* node = listener->getAssociatedNode()) {
                    dissociateNodeAndEventListener(node, listener);
                    listener->setAssociatedNode(nullptr);
                }
                detachFromSlot(*list, i);
            }
        }

        // The dirty flags go even during a dispatch. The record itself is deleted only outside
        // one, because a walk may hold it; a record left with only null slots is removed later by
        // updateListeners.
        _priorityDirtyFlagMap.erase(listenerID);

        if (_inDispatch == 0) {
            delete listeners;
            _listenerMap.erase(found);
        }
    }

    // Queued additions with the same ID are dropped and released.
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getListenerID() == listenerID) {
            listener->setRegistered(false);
            listener->release();
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
        removeEventListenersForListenerID(EventListenerTouchOneByOne::LISTENER_ID);
        break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
        removeEventListenersForListenerID(EventListenerTouchAllAtOnce::LISTENER_ID);
        break;
    case EventListener::Type::KEYBOARD:
        removeEventListenersForListenerID(EventListenerKeyboard::LISTENER_ID);
        break;
    case EventListener::Type::MOUSE:
        removeEventListenersForListenerID(EventListenerMouse::LISTENER_ID);
        break;
    case EventListener::Type::ACCELERATION:
        removeEventListenersForListenerID(EventListenerAcceleration::LISTENER_ID);
        break;
    // Other types are ignored; custom listeners are removed by name through
    // removeCustomEventListeners.
    default:
        break;
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    removeEventListenersForListenerID(customEventName);
}

// IDs are collected first because each removal may erase map entries. Internal custom IDs are
// skipped. The map is cleared wholesale only outside a dispatch and when no internal ID was
// present.
void EventDispatcher::removeAllEventListeners()
{
    bool cleanMap = true;
    std::vector<EventListener::ListenerID> types;
    types.reserve(_listenerMap.size());
    for (const auto& entry : _listenerMap) {
        if (_internalCustomListenerIDs.count(entry.first))
            cleanMap = false;
        else
            types.push_back(entry.first);
    }

    for (const auto& type : types)
        removeEventListenersForListenerID(type);

    if (_inDispatch == 0 && cleanMap) {
        for (auto& entry : _listenerMap)
            delete entry.second;
        _listenerMap.clear();
    }
}

// With recursive set, the target and every node below it are paused by non-recursive calls. Queued
// listeners tied to the node are paused too, so they are added already paused.
void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;
    if (recursive) {
        forEachBelow(target, [this](Node* node) { pauseEventListenersForTarget(node, false); });
        return;
    }
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (EventListener* listener : *found->second)
            listener->setPaused(true);
    }
    for (EventListener* listener : _toAddedListeners) {
        if (listener->getAssociatedNode() == target)
            listener->setPaused(true);
    }
}

// Mirrors pauseEventListenersForTarget, and in addition marks the node dirty so the next dispatch
// ranks its listeners again.
void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;
    if (recursive) {
        forEachBelow(target, [this](Node* node) { resumeEventListenersForTarget(node, false); });
        return;
    }
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (EventListener* listener : *found->second)
            listener->setPaused(false);
    }
    for (EventListener* listener : _toAddedListeners) {
        if (listener->getAssociatedNode() == target)
            listener->setPaused(false);
    }
    markNodeDirty(target);
}

void EventDispatcher::markNodeDirty(Node* node)
{
    // Only nodes with listeners become dirty: without any, nothing to do.
    if (!node || _nodeListenersMap.empty())
        return;
    // A subtree marked since the last dispatch needs no second walk: a
    // subtree entering the scene resumes every node in it, children before
    // parents, and each resume marks the node's subtree; without this each
    // node would walk all of its descendants again. A node that gets
    // listeners later is marked itself when they are resumed.
    if (!_markedSubtrees.insert(node).second)
        return;
    Node::walkSubtree(
        node, [](Node* n) -> const Vector<Node*>& { return n->getChildren(); },
        [this, node](Node* n, Node*) {
            // A subtree already marked in this round, other than the starting node, is not
            // gathered a second time.
            if (n != node && _markedSubtrees.count(n) != 0)
                return false;
            // Only nodes with listeners are recorded; updateDirtyFlagForSceneGraph turns them into
            // dirty flags for their listeners' IDs.
            if (_nodeListenersMap.count(n) != 0)
                _dirtyNodes.insert(n);
            return true;
        });
}

template <class F> void EventDispatcher::forEachBelow(Node* root, F&& step)
{
    // The node, then its subtree in the order a recursion over the
    // children would take.
    Node::walkSubtree(
        root, [](Node* n) -> const Vector<Node*>& { return n->getChildren(); },
        [&step](Node* n, Node*) {
            step(n);
            return true;
        });
}

// Changes only a listener found in a fixed-priority list; scene-graph and queued listeners are
// left as they are. The search stops at the first ID whose list holds it.
void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (!listener)
        return;
    for (auto& entry : _listenerMap) {
        std::vector<EventListener*>* fixed = entry.second->getFixedPriorityListeners();
        if (!fixed)
            continue;
        if (std::find(fixed->begin(), fixed->end(), listener) == fixed->end())
            continue;
        // 0 would turn it into a scene-graph listener without a node.
        if (fixedPriority != 0 && listener->getFixedPriority() != fixedPriority) {
            listener->setFixedPriority(fixedPriority);
            setDirty(listener->getListenerID(), FIXED_PRIORITY);
        }
        return;
    }
}

// True whenever a record exists, even one whose lists hold only slots emptied during a dispatch.
bool EventDispatcher::hasEventListener(const EventListener::ListenerID& listenerID) const
{
    return getListeners(listenerID) != nullptr;
}

EventDispatcher::EventListenerVector* EventDispatcher::getListeners(const EventListener::ListenerID& listenerID) const
{
    auto found = _listenerMap.find(listenerID);
    return found == _listenerMap.end() ? nullptr : found->second;
}

// Flags are combined with OR, so a fixed change and a scene-graph change both stay set until a
// sort clears them.
void EventDispatcher::setDirty(const EventListener::ListenerID& listenerID, int flag)
{
    auto found = _priorityDirtyFlagMap.find(listenerID);
    if (found == _priorityDirtyFlagMap.end())
        _priorityDirtyFlagMap.emplace(listenerID, flag);
    else
        found->second |= flag;
}

// Runs at the start of each dispatch. It ends the marking round and turns each dirty node with
// listeners into a scene-graph dirty flag for every listener ID on that node.
void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    _markedSubtrees.clear();
    if (_dirtyNodes.empty())
        return;
    for (Node* node : _dirtyNodes) {
        auto found = _nodeListenersMap.find(node);
        if (found == _nodeListenersMap.end())
            continue;
        for (EventListener* listener : *found->second)
            setDirty(listener->getListenerID(), SCENE_GRAPH_PRIORITY);
    }
    _dirtyNodes.clear();
}

// ---- sorting ----

void EventDispatcher::sortEventListeners(const EventListener::ListenerID& listenerID)
{
    // No entry, or NONE, means the order is already current.
    auto flagEntry = _priorityDirtyFlagMap.find(listenerID);
    if (flagEntry == _priorityDirtyFlagMap.end() || flagEntry->second == NONE)
        return;

    EventListenerVector* listeners = getListeners(listenerID);
    // A delivery of this id further up the stack is walking its lists:
    // reordering them now would make it skip or repeat listeners. The flags
    // stay set, so the next dispatch sorts.
    if (listeners && listeners->walkers > 0)
        return;

    // The flag is cleared before sorting, so flags set during the sort survive. compact runs
    // first, so the comparators never meet an emptied slot.
    int dirtyFlag = flagEntry->second;
    flagEntry->second = NONE;

    if (listeners)
        listeners->compact();

    if (dirtyFlag & FIXED_PRIORITY)
        sortEventListenersOfFixedPriority(listenerID);

    // The ranking root is _sceneGraphRoot when set, or else the running scene. With neither, the
    // scene-graph flag is set again so a later dispatch sorts.
    if (dirtyFlag & SCENE_GRAPH_PRIORITY) {
        Node* root = _sceneGraphRoot;
        if (!root) {
            Director* director = Director::peekInstance();
            root = director ? director->getRunningScene() : nullptr;
        }
        if (root)
            sortEventListenersOfSceneGraphPriority(listenerID, root);
        else
            _priorityDirtyFlagMap[listenerID] |= SCENE_GRAPH_PRIORITY;
    }
}

// Sorts by ascending priority, then stores the count of negative priorities, which is the index of
// the first priority of zero or more. Example: [3, -1, 5, -4] sorts to [-4, -1, 3, 5], giving 2.
// std::sort is not stable, so equal priorities may come out in any order.
void EventDispatcher::sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners)
        return;
    std::vector<EventListener*>* fixed = listeners->getFixedPriorityListeners();
    if (!fixed)
        return;

    std::sort(fixed->begin(), fixed->end(),
        [](const EventListener* a, const EventListener* b) { return a->getFixedPriority() < b->getFixedPriority(); });

    int index = 0;
    for (EventListener* listener : *fixed) {
        if (listener->getFixedPriority() >= 0)
            break;
        ++index;
    }
    listeners->setGt0Index(index);
}

// Ranks every node with listeners under rootNode, then puts higher ranks first. A node missing
// from the ranking counts as 0 and goes last.
void EventDispatcher::sortEventListenersOfSceneGraphPriority(
    const EventListener::ListenerID& listenerID, Node* rootNode)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners)
        return;
    std::vector<EventListener*>* sceneGraph = listeners->getSceneGraphPriorityListeners();
    if (!sceneGraph)
        return;

    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    visitTarget(rootNode, true);

    auto rankOf = [this](Node* node) {
        auto found = _nodePriorityMap.find(node);
        return found == _nodePriorityMap.end() ? 0 : found->second;
    };
    std::sort(sceneGraph->begin(), sceneGraph->end(), [&](const EventListener* a, const EventListener* b) {
        return rankOf(a->getAssociatedNode()) > rankOf(b->getAssociatedNode());
    });
}

// Nodes with listeners are grouped by global Z. For the root call, the groups are read in
// ascending Z and each group in drawing order, with each node getting the next number. Example: A
// (Z 0), B (Z 1) and C (Z 0), met in that order, get A=1, C=2 and B=3.
void EventDispatcher::visitTarget(Node* node, bool isRootNode)
{
    auto bucketNode = [this](Node* n) {
        if (!_nodeListenersMap.count(n))
            return;
        float z = rankingZ(n);
        std::vector<Node*>& bucket = _globalZOrderNodeMap[z];
        if (bucket.empty())
            _globalZOrders.push_back(z);
        bucket.push_back(n);
    };

    // In drawing order: the children with negative local Z, the node, then
    // the other children; walked with frames kept between rankings, not by
    // recursion. Each list is read as the node is reached.
    auto open = [this](Node* n) {
        // A frame holds the node, the next child index, the child count and whether the node is
        // ranked yet; a node without children counts as ranked at once.
        const ssize_t count = n->getChildren().size();
        _rankFrames.push_back({ n, 0, count, count == 0 });
    };
    // The loop stops at the frames this call pushed and leaves any earlier frames alone.
    const size_t base = _rankFrames.size();
    open(node);
    if (_rankFrames.back().bucketed)
        bucketNode(node);
    while (_rankFrames.size() > base) {
        RankFrame& frame = _rankFrames.back();
        const Vector<Node*>& children = frame.node->getChildren();
        // Before the node itself is ranked, leading children with negative local Z are opened one
        // by one. The first other child, or the end of the list, ranks the node and moves on to
        // the remaining children.
        if (!frame.bucketed) {
            Node* child = frame.next < frame.count ? children.at(frame.next) : nullptr;
            if (child != nullptr && child->getLocalZOrder() < 0) {
                ++frame.next;
                open(child);
            } else {
                frame.bucketed = true;
                bucketNode(frame.node);
                continue;
            }
        } else if (frame.next < frame.count) {
            Node* child = children.at(frame.next++);
            if (child == nullptr)
                continue;
            open(child);
        } else {
            // Every child has been visited, so this node's frame is done.
            _rankFrames.pop_back();
            continue;
        }
        // A child without children is ranked at once.
        if (_rankFrames.back().bucketed)
            bucketNode(_rankFrames.back().node);
    }

    if (isRootNode) {
        std::sort(_globalZOrders.begin(), _globalZOrders.end());
        for (float z : _globalZOrders) {
            std::vector<Node*>& bucket = _globalZOrderNodeMap[z];
            for (Node* n : bucket)
                _nodePriorityMap[n] = ++_nodePriorityIndex;
            // Emptied, not erased: the buckets keep their storage for the next ranking.
            bucket.clear();
        }
        _globalZOrders.clear();
    }
}

// ---- dispatch ----

const EventListener::ListenerID& EventDispatcher::listenerIdForEvent(Event* event)
{
    // Touch events never get here, because dispatchEvent sends them to dispatchTouchEvent. For a
    // custom event, the returned reference points into the event and is valid only while the event
    // lives.
    switch (event->getType()) {
    case EventType::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case EventType::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case EventType::MOUSE:
        return EventListenerMouse::LISTENER_ID;
    case EventType::FOCUS:
        return EventListenerFocus::LISTENER_ID;
    case EventType::GAME_CONTROLLER:
        return kGameControllerListenerID;
    case EventType::CUSTOM:
        // A plain event carrying the custom type has no name to go by.
        if (auto* custom = dynamic_cast<EventCustom*>(event))
            return custom->getEventName();
        return kEmptyListenerID;
    default:
        return kEmptyListenerID;
    }
}

// Converts the gathered dirty nodes first, then keeps this call counted in _inDispatch through the
// guard, so adds and removals made by callbacks are deferred. Non-touch events are routed by ID,
// sorted if dirty, delivered until a callback stops propagation, and then the deferred changes are
// applied.
void EventDispatcher::dispatchEvent(Event* event)
{
    if (!_isEnabled || !event)
        return;

    updateDirtyFlagForSceneGraph();

    eventdispatchdetail::DepthGuard dispatching(_inDispatch);

    if (event->getType() == EventType::TOUCH) {
        auto* touchEvent = dynamic_cast<EventTouch*>(event);
        if (!touchEvent) {
            logMessage("EventDispatcher: a touch event must be an EventTouch");
            return;
        }
        dispatchTouchEvent(touchEvent);
        return;
    }

    const EventListener::ListenerID& listenerID = listenerIdForEvent(event);
    sortEventListeners(listenerID);

    if (EventListenerVector* listeners = getListeners(listenerID)) {
        dispatchEventToListeners(listeners, [event](EventListener* listener) {
            event->setCurrentTarget(listener->getAssociatedNode());
            // Touch listeners have no generic callback; a custom event named
            // after a touch id must not reach an empty one.
            if (const auto& onEvent = listener->getOnEvent())
                onEvent(event);
            // A true result tells the delivery to stop at this listener.
            return event->isStopped();
        });
    }

    updateListeners();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // The event is built on this stack frame, so it exists only for this dispatch.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

// Applies removals first: it compacts every record, deletes those left empty along with their
// flags, and releases the parked listeners. Then it inserts the queued additions.
void EventDispatcher::updateListeners()
{
    // Structural changes wait for the outermost dispatch: a nested one must not
    // erase from, or delete, lists that an outer delivery is still walking.
    if (_inDispatch > 1)
        return;

    // Releasing a listener may destroy what its callbacks held (a node, say),
    // which may remove more listeners: repeat until nothing is left.
    while (!_toRemovedListeners.empty()) {
        for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
            EventListenerVector* listeners = iter->second;
            listeners->compact();
            if (listeners->empty()) {
                _priorityDirtyFlagMap.erase(iter->first);
                delete listeners;
                iter = _listenerMap.erase(iter);
            } else {
                ++iter;
            }
        }
        // Swapping before releasing means listeners removed during a release land in a fresh
        // _toRemovedListeners and are handled by the next round of the loop.
        _releasingListeners.swap(_toRemovedListeners);
        for (EventListener* listener : _releasingListeners)
            listener->release();
        _releasingListeners.clear();
    }

    // Queued additions are inserted in the order they were added, each already holding the
    // reference taken by addEventListener.
    if (!_toAddedListeners.empty()) {
        for (EventListener* listener : _toAddedListeners)
            forceAddEventListener(listener);
        _toAddedListeners.clear();
    }
}

} // namespace calyx
