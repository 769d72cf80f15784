#pragma once

#include "engine/core/Event.h"

#include <vector>

namespace calyx {

class Touch;

// One platform touch callback's worth of touches. The touches are not retained:
// the GL view owns them for the dispatch.
class EventTouch : public Event {
public:
    // The most touches one event carries (the GL view's slots).
    static constexpr int MAX_TOUCHES = 15;

    enum class EventCode : int {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    EventTouch();

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }

    const std::vector<Touch*>& getTouches() const { return _touches; }
    // Copies the pointers into the event's own vector (its capacity is kept).
    void setTouches(const std::vector<Touch*>& touches);

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

} // namespace calyx
