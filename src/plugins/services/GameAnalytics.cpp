/*
 * Collects analytics reports as text lines in one process-wide vector, in call order, next to a
 * verbose-logging flag that starts on; clear() empties the lines but leaves the flag.
 */
#include "plugins/services/GameAnalytics.h"

namespace calyx::plugin::GameAnalytics {

namespace {
std::vector<std::string>& held()
{
    static std::vector<std::string> lines;
    return lines;
}
bool verbose = true;
} // namespace

void record(const std::string& report)
{
    held().push_back(report);
}
const std::vector<std::string>& reports()
{
    return held();
}
void clear()
{
    held().clear();
}
std::string deviceId()
{
    return "calyx-device";
}
bool verboseLogging()
{
    return verbose;
}
void setVerboseLogging(bool on)
{
    verbose = on;
}

} // namespace calyx::plugin::GameAnalytics
