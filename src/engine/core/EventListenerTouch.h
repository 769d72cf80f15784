#pragma once

#include "engine/core/EventListener.h"

#include <vector>

namespace calyx {

class Touch;

// Receives each touch on its own: a touch is claimed by answering true from
// onTouchBegan, and only claimed touches reach the other three callbacks.
// A swallowing listener hides the touches it claims from the listeners after it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static const std::string LISTENER_ID; // "__cc_touch_one_by_one"

    // An autoreleased listener, or null when it cannot be made.
    static EventListenerTouchOneByOne* create();

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    // Available when onTouchBegan is set.
    bool checkAvailable() override;
    // Copies the callbacks, the claimed touches and the swallow flag.
    EventListenerTouchOneByOne* clone() override;

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    // The touches claimed on began and not yet ended or cancelled (not retained).
    std::vector<Touch*>& getClaimedTouches() { return _claimedTouches; }

    EventListenerTouchOneByOne() = default;
    bool init();

private:
    std::vector<Touch*> _claimedTouches;
    bool _needSwallow = false;
};

// Receives all touches of an event that are left after the one-by-one listeners.
class EventListenerTouchAllAtOnce : public EventListener {
public:
    static const std::string LISTENER_ID; // "__cc_touch_all_at_once"

    static EventListenerTouchAllAtOnce* create();

    // Available when any of the four callbacks is set.
    bool checkAvailable() override;
    EventListenerTouchAllAtOnce* clone() override;

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

    EventListenerTouchAllAtOnce() = default;
    bool init();
};

} // namespace calyx
