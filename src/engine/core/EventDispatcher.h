#pragma once

#include "engine/base/Ref.h"
#include "engine/core/EventListener.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace calyx {

class Event;
class EventCustom;
class EventListenerCustom;
class EventTouch;
class Node;
class Touch;

// The registry of event listeners and the engine's one way of delivering
// events. Listeners are filed by listener id. Each has either a fixed priority
// (non-zero) or a scene-graph priority (a node: what is drawn on top hears
// first). Listeners may be added and removed, and nodes destroyed, from inside
// callbacks: structural changes wait until the outermost dispatch ends.
//
// Main thread only. Starts disabled.
class EventDispatcher : public Ref {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Registers a listener ranked by the drawing order of its node. Refused
    // (nothing retained) when the listener is not available, when the node is
    // null or when the listener is already registered (here or waiting to be). The listener stays paused
    // until its node is running.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Registers a listener with a fixed priority: lower values hear first;
    // negative ones before every scene-graph listener, positive ones after.
    // Refused when the listener is not available, when the priority is 0 (the
    // value reserved for scene-graph listeners) or when it is already registered.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Makes a custom listener for the name and registers it with priority 1.
    // Answers it even when it was refused (empty callback).
    EventListenerCustom* addCustomEventListener(
        const std::string& eventName, const std::function<void(EventCustom*)>& callback);

    // Null and unregistered listeners are ignored.
    void removeEventListener(EventListener* listener);
    // Removes the node's listeners (and its descendants' when recursive).
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    // Types 1 to 5 (touch one by one, touch all at once, keyboard, mouse,
    // acceleration); any other type does nothing.
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeCustomEventListeners(const std::string& customEventName);
    // Everything except the listeners of the internal custom ids
    // ("event_come_to_foreground", "event_come_to_background",
    // "event_renderer_recreated").
    void removeAllEventListeners();

    // Pauses or resumes the node's listeners, including those waiting to be
    // added; recursively for its descendants when asked.
    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    // The node and its descendants changed their drawing order: their listeners
    // are re-ranked before the next dispatch.
    void markNodeDirty(Node* node);

    // Changes the priority of a fixed-priority listener; nothing for scene-graph
    // or unknown listeners.
    void setPriority(EventListener* listener, int fixedPriority);

    // Delivers the event to the listeners of its id; nothing while disabled.
    void dispatchEvent(Event* event);
    // Builds a custom event with the name and user data and dispatches it.
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    // The node whose tree ranks scene-graph listeners in place of the
    // director's running scene (for tools and tests). Null, the default, uses
    // the running scene. Not retained.
    void setSceneGraphRoot(Node* root) { _sceneGraphRoot = root; }

    // Introspection for tools and tests.
    bool hasEventListener(const EventListener::ListenerID& listenerID) const;
    bool isDispatching() const { return _inDispatch > 0; }

private:
    // The listeners of one id.
    class EventListenerVector {
    public:
        EventListenerVector() = default;
        ~EventListenerVector();
        EventListenerVector(const EventListenerVector&) = delete;
        EventListenerVector& operator=(const EventListenerVector&) = delete;

        size_t size() const;
        bool empty() const;
        // Drops the slots of listeners removed during a dispatch.
        void compact();

        void push_back(EventListener* item);
        void clearSceneGraphListeners();
        void clearFixedListeners();
        void clear();

        std::vector<EventListener*>* getFixedPriorityListeners() const { return _fixedListeners; }
        std::vector<EventListener*>* getSceneGraphPriorityListeners() const { return _sceneGraphListeners; }
        int getGt0Index() const { return _gt0Index; }
        void setGt0Index(int index) { _gt0Index = index; }

    private:
        std::vector<EventListener*>* _fixedListeners = nullptr;
        std::vector<EventListener*>* _sceneGraphListeners = nullptr;
        int _gt0Index = 0; // number of fixed listeners with a priority below zero

    public:
        // Deliveries walking these lists right now; they are neither sorted
        // nor compacted meanwhile.
        int walkers = 0;
    };

    enum DirtyFlag : int {
        NONE = 0,
        FIXED_PRIORITY = 1 << 0,
        SCENE_GRAPH_PRIORITY = 1 << 1,
        ALL = FIXED_PRIORITY | SCENE_GRAPH_PRIORITY,
    };

    void addEventListener(EventListener* listener);
    void forceAddEventListener(EventListener* listener);
    void associateNodeAndEventListener(Node* node, EventListener* listener);
    void dissociateNodeAndEventListener(Node* node, EventListener* listener);

    EventListenerVector* getListeners(const EventListener::ListenerID& listenerID) const;
    void removeEventListenersForListenerID(const EventListener::ListenerID& listenerID);
    void setDirty(const EventListener::ListenerID& listenerID, int flag);
    void updateDirtyFlagForSceneGraph();

    void sortEventListeners(const EventListener::ListenerID& listenerID);
    void sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode);
    void sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID);
    void visitTarget(Node* node, bool isRootNode);
    // Calls step on root and every node below it (the children as
    // getChildren answers them), parents first, without recursion.
    template <class F> void forEachBelow(Node* root, F&& step);

    // Calls onEvent for each listener in delivery order until it answers true.
    template <class F> void dispatchEventToListeners(EventListenerVector* listeners, F&& onEvent);
    void dispatchTouchEvent(EventTouch* event);
    // The clean-up at the end of the outermost dispatch.
    void updateListeners();
    // Takes a listener out of a list slot: at once outside a dispatch, at the
    // end of the outermost dispatch otherwise.
    void detachFromSlot(std::vector<EventListener*>& list, size_t index);
    std::vector<Touch*>& touchScratchForDepth();

    static const EventListener::ListenerID& listenerIdForEvent(Event* event);

    std::unordered_map<EventListener::ListenerID, EventListenerVector*> _listenerMap;
    std::unordered_map<EventListener::ListenerID, int> _priorityDirtyFlagMap;
    std::unordered_map<Node*, std::vector<EventListener*>*> _nodeListenersMap;
    std::unordered_map<Node*, int> _nodePriorityMap;
    std::unordered_map<float, std::vector<Node*>> _globalZOrderNodeMap;
    std::vector<EventListener*> _toAddedListeners;
    std::set<Node*> _dirtyNodes;
    // The nodes whose subtrees markNodeDirty walked since the dirty nodes
    // were last turned into flags.
    std::unordered_set<Node*> _markedSubtrees;
    int _inDispatch = 0;
    bool _isEnabled = false;
    int _nodePriorityIndex = 0;
    std::set<std::string> _internalCustomListenerIDs;

    Node* _sceneGraphRoot = nullptr;

    // Listeners removed during a dispatch: their slots are null until the
    // outermost dispatch ends, when the reference they held is dropped.
    std::vector<EventListener*> _toRemovedListeners;
    std::vector<EventListener*> _releasingListeners;

    // Scratch space kept between dispatches so that steady-state dispatch does
    // not allocate: the Z values of one ranking, and the remaining touches of
    // each nesting level of touch dispatch.
    std::vector<float> _globalZOrders;
    // The ranking walk's frames: a node, its next child, its number of
    // children when reached, and whether it has been ranked.
    struct RankFrame {
        Node* node;
        ssize_t next;
        ssize_t count;
        bool bucketed;
    };
    std::vector<RankFrame> _rankFrames;
    std::vector<std::unique_ptr<std::vector<Touch*>>> _touchScratch;
};

} // namespace calyx
