#pragma once

// A local game-analytics service with the reports the analytics plug-in
// makes. It keeps each report as one line of text ("itemPurchase sword 3
// 2.5"), for a host to forward and for tests to read. Main thread only.

#include <string>
#include <vector>

namespace calyx::plugin {

namespace GameAnalytics {
void record(const std::string& report);
const std::vector<std::string>& reports();
void clear();
// The id the service knows this device by.
std::string deviceId();
bool verboseLogging();
void setVerboseLogging(bool on);
} // namespace GameAnalytics

} // namespace calyx::plugin
