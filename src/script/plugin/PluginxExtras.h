#pragma once

// What the generated plug-in natives need beyond the plug-in classes' own
// declarations.

#include "plugins/ProtocolAnalytics.h"

namespace calyx::plugin::script {

// ProtocolAnalytics.logEvent: an event alone hands the plug-in no map; with
// a map, the plug-in reads it for the length of the call.
inline void analyticsLogEvent(ProtocolAnalytics* self, const char* eventId)
{
    self->logEvent(eventId, nullptr);
}

inline void analyticsLogEvent(
    ProtocolAnalytics* self, const char* eventId, const ProtocolAnalytics::LogEventParamMap& params)
{
    self->logEvent(eventId, &params);
}

} // namespace calyx::plugin::script
