#pragma once

#include "plugins/PluginProtocol.h"

#include <map>
#include <string>

namespace calyx::plugin {

// Front of an analytics plug-in ("InterfaceAnalytics"); nothing comes back.
// Null texts go as nil.
class ProtocolAnalytics : public PluginProtocol {
public:
    using LogEventParamMap = std::map<std::string, std::string>;

    ProtocolAnalytics() = default;
    ~ProtocolAnalytics() override;

    void startSession(const char* appKey);
    void stopSession();
    void setSessionContinueMillis(long millis);
    void logError(const char* errorId, const char* message);
    // Always "logEvent:withParam:", with nil when no map is given.
    void logEvent(const char* eventId, const LogEventParamMap* params = nullptr);
    void logTimedEventBegin(const char* eventId);
    void logTimedEventEnd(const char* eventId);
    void setCaptureUncaughtException(bool enabled);
};

} // namespace calyx::plugin
