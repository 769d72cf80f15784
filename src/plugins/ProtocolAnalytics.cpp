/*
 * Forwards each analytics operation to the platform object as a selector with its arguments. Each
 * call goes through send, which proceeds only when that object conforms to "InterfaceAnalytics";
 * unregistered or non-conforming fronts get nothing and no log line.
 */
#include "plugins/ProtocolAnalytics.h"

#include "plugins/PluginPlatformBridge.h"

namespace calyx::plugin {

namespace Bridge = PluginPlatformBridge;

namespace {
void send(ProtocolAnalytics* plugin, const char* selector, const PlatformArgs& args)
{
    Bridge::sendIfConforms(plugin, "InterfaceAnalytics", selector, args);
}
} // namespace

ProtocolAnalytics::~ProtocolAnalytics()
{
    // The record is erased here, before the base destructor runs, so the destruction observer sees
    // a front whose record is already gone, and the base's own erase then finds nothing.
    Bridge::erasePluginData(this);
}

void ProtocolAnalytics::startSession(const char* appKey)
{
    send(this, "startSession:", { PlatformValue::fromCString(appKey) });
}

void ProtocolAnalytics::stopSession()
{
    send(this, "stopSession", {});
}

void ProtocolAnalytics::setSessionContinueMillis(long millis)
{
    send(this, "setSessionContinueMillis:", { PlatformValue::fromInt(millis) });
}

void ProtocolAnalytics::logError(const char* errorId, const char* message)
{
    send(this, "logError:withMsg:", { PlatformValue::fromCString(errorId), PlatformValue::fromCString(message) });
}

void ProtocolAnalytics::logEvent(const char* eventId, const LogEventParamMap* params)
{
    // A null params pointer sends nil as the second argument; an empty map sends an empty
    // dictionary.
    send(this, "logEvent:withParam:", { PlatformValue::fromCString(eventId), Bridge::stringMapToDictionary(params) });
}

void ProtocolAnalytics::logTimedEventBegin(const char* eventId)
{
    send(this, "logTimedEventBegin:", { PlatformValue::fromCString(eventId) });
}

void ProtocolAnalytics::logTimedEventEnd(const char* eventId)
{
    send(this, "logTimedEventEnd:", { PlatformValue::fromCString(eventId) });
}

void ProtocolAnalytics::setCaptureUncaughtException(bool enabled)
{
    send(this, "setCaptureUncaughtException:", { PlatformValue::fromBool(enabled) });
}

} // namespace calyx::plugin
