#pragma once

#include "engine/core/Event.h"

#include <string>

namespace calyx {

// An event delivered by name to the custom listeners of that name.
class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& eventName);

    // Not owned: the sender keeps it alive for the dispatch.
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

    const std::string& getEventName() const { return _eventName; }

private:
    void* _userData = nullptr;
    std::string _eventName;
};

} // namespace calyx
