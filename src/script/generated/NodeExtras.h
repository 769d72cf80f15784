#pragma once

// Engine operations the node natives reach that the engine states in another
// form.

#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"

#include <string>

namespace calyx::script {

// Whether the node's scheduler holds a callback under `key` for the node;
// false without a scheduler.
inline bool nodeIsScheduled(Node* node, const std::string& key)
{
    Scheduler* scheduler = node->getScheduler();
    return scheduler != nullptr && scheduler->isScheduled(key, node);
}

} // namespace calyx::script
