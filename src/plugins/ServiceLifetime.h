#pragma once

// Tells one observer about every shared service of the plug-in layer (the
// plug-in manager, the agent manager, the social-network agent) about to be
// destroyed, whoever destroys it: the script bindings drop their link to it.

namespace calyx::plugin {

using ServiceDestructionObserver = void (*)(void* service);

// One observer; null removes it.
void setServiceDestructionObserver(ServiceDestructionObserver observer);
void notifyServiceDestroyed(void* service);

} // namespace calyx::plugin
