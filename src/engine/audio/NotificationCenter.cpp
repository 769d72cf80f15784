#include "engine/audio/NotificationCenter.h"

#include <algorithm>

namespace calyx::audio {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* owner, const std::string& name, Handler handler)
{
    _entries.push_back(Entry { owner, name, std::move(handler), _nextSerial++ });
}

void NotificationCenter::removeObserver(const void* owner)
{
    std::erase_if(_entries, [owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::postNotification(const std::string& name)
{
    // Handlers may change the list, so walk by serial number and look each one
    // up again rather than holding iterators.
    std::vector<unsigned long> serials;
    for (const Entry& e : _entries) {
        if (e.name == name)
            serials.push_back(e.serial);
    }
    for (unsigned long serial : serials) {
        auto it
            = std::find_if(_entries.begin(), _entries.end(), [serial](const Entry& e) { return e.serial == serial; });
        if (it == _entries.end())
            continue;
        Handler handler = it->handler;
        handler();
    }
}

} // namespace calyx::audio
