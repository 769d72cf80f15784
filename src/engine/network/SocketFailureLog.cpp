#include "engine/network/SocketFailureLog.h"

#include "engine/base/SharedRepeatLog.h"

namespace calyx::network {

namespace {

// Never destroyed: a socket's worker may still report while the process exits.
SharedRepeatLog& failureLog()
{
    static SharedRepeatLog* log = new SharedRepeatLog("WebSocket: ", "failure");
    return *log;
}

} // namespace

void reportFailure(const std::string& text)
{
    failureLog().report({ "WebSocket: " + text });
}

void flushFailures()
{
    failureLog().flush();
}

bool flushFailuresWithoutWaiting()
{
    return failureLog().flushWithoutWaiting();
}

} // namespace calyx::network
