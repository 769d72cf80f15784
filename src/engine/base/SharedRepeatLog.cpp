#include "engine/base/SharedRepeatLog.h"

#include <utility>

namespace calyx {

SharedRepeatLog::SharedRepeatLog(std::string prefix, std::string kind)
    : _log(std::move(prefix), std::move(kind))
{
}

void SharedRepeatLog::report(const std::vector<std::string>& lines)
{
    // The time is read under the lock: the log sees its reports' times in
    // the order it has them.
    std::lock_guard<std::mutex> lock(_mutex);
    _log.report(lines, Clock::now());
}

void SharedRepeatLog::report(const std::vector<std::string>& lines, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _log.report(lines, now);
}

void SharedRepeatLog::flush()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _log.flush();
}

bool SharedRepeatLog::flushWithoutWaiting()
{
    std::unique_lock<std::mutex> lock(_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    _log.flush();
    return true;
}

} // namespace calyx
