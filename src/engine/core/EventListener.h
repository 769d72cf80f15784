#pragma once

#include "engine/base/Ref.h"

#include <functional>
#include <string>

namespace calyx {

class Event;
class Node;

// The receiving end of event dispatch: the callbacks for one kind of event,
// the listener id that selects which events reach it, and the registration
// state the dispatcher keeps on it. Made with each kind's create (autoreleased);
// the dispatcher holds a reference from registration to removal.
class EventListener : public Ref {
public:
    enum class Type : int {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        GAME_CONTROLLER = 7, // the id alone exists; no listener class
        CUSTOM = 8,
    };

    using ListenerID = std::string;

    ~EventListener() override;

    // Whether the listener has the callbacks it needs; the dispatcher refuses
    // to register it otherwise.
    virtual bool checkAvailable() = 0;
    // A new autoreleased listener of the same kind with the same callbacks.
    virtual EventListener* clone() = 0;

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    // Registration state, set by the dispatcher.
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    bool isRegistered() const { return _isRegistered; }
    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    // 0 for a scene-graph listener.
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    int getFixedPriority() const { return _fixedPriority; }
    // The node of a scene-graph listener (not retained); null otherwise.
    void setAssociatedNode(Node* node) { _node = node; }
    Node* getAssociatedNode() const { return _node; }

    // The generic callback the dispatcher calls (empty for the touch kinds).
    const std::function<void(Event*)>& getOnEvent() const { return _onEvent; }

protected:
    EventListener();

    // Stores the three; registered false, paused true, enabled true. Always true.
    bool init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    // Whether the generic callback is set.
    bool isOnEventSet() const { return static_cast<bool>(_onEvent); }

    std::function<void(Event*)> _onEvent;
    Type _type = Type::UNKNOWN;
    ListenerID _listenerID;
    bool _isRegistered = false;
    int _fixedPriority = 0;
    Node* _node = nullptr;
    bool _paused = true;
    bool _isEnabled = true;
};

} // namespace calyx
