#pragma once

#include <functional>
#include <string>
#include <vector>

namespace calyx::audio {

// The audio system's notification centre: observers register for a name and
// are called synchronously, in registration order, when that name is posted.
// Main thread only.
class NotificationCenter {
public:
    using Handler = std::function<void()>;

    static NotificationCenter& defaultCenter();

    // Registers handler for name on behalf of owner (the key removeObserver uses).
    void addObserver(const void* owner, const std::string& name, Handler handler);
    // Forgets every registration of owner.
    void removeObserver(const void* owner);
    // Calls every handler registered for name. Handlers may add or remove
    // observers; a handler removed during the post is not called afterwards.
    void postNotification(const std::string& name);

private:
    struct Entry {
        const void* owner;
        std::string name;
        Handler handler;
        unsigned long serial;
    };
    std::vector<Entry> _entries;
    unsigned long _nextSerial = 1;
};

// Names posted by the audio system.
inline constexpr const char* kCDN_BadAlContext = "kCDN_BadAlContext";
inline constexpr const char* kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
inline constexpr const char* kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";

} // namespace calyx::audio
