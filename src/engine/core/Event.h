#pragma once

#include "engine/base/Ref.h"

namespace calyx {

class Node;

// The kinds of event; the values are stored and compared as ints.
enum class EventType : int {
    TOUCH = 0,
    KEYBOARD = 1,
    ACCELERATION = 2,
    MOUSE = 3,
    FOCUS = 4,
    GAME_CONTROLLER = 5, // no event class of this kind exists
    CUSTOM = 6,
};

// A record handed by the event dispatcher to listeners. Normally made on the
// stack of the code that dispatches it; a listener that keeps it retains it.
class Event : public Ref {
public:
    explicit Event(EventType type);
    ~Event() override;

    EventType getType() const { return _type; }

    // Stops delivery to the remaining listeners of this dispatch.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

    // The node of the listener being called (null for fixed-priority listeners).
    Node* getCurrentTarget() const { return _currentTarget; }
    // Set by the dispatcher before each call.
    void setCurrentTarget(Node* target) { _currentTarget = target; }

protected:
    EventType _type;
    bool _isStopped = false;
    Node* _currentTarget = nullptr;
};

} // namespace calyx
