/*
 * Keeps one process-wide observer function and calls it with the service pointer when notified;
 * with none set, notification does nothing.
 */
#include "plugins/ServiceLifetime.h"

namespace calyx::plugin {

namespace {
ServiceDestructionObserver serviceObserver = nullptr;
} // namespace

void setServiceDestructionObserver(ServiceDestructionObserver observer)
{
    serviceObserver = observer;
}

void notifyServiceDestroyed(void* service)
{
    if (serviceObserver)
        serviceObserver(service);
}

} // namespace calyx::plugin
