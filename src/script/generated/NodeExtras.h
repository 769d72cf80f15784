#pragma once

// Engine operations the node natives reach that the engine states in another
// form.

#include "engine/base/Log.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "script/host/Binding.h"

#include <algorithm>
#include <string>

namespace calyx::script {

// Whether the node's scheduler holds a callback under `key` for the node;
// false without a scheduler.
inline bool nodeIsScheduled(Node* node, const std::string& key)
{
    Scheduler* scheduler = node->getScheduler();
    return scheduler != nullptr && scheduler->isScheduled(key, node);
}

// Node.setParent: only the node that already holds it as a child. A node
// keeps an unretained pointer to its parent, which a parent clears only for
// its children: any other node could go first and leave the pointer
// dangling, and the node itself (or a descendant) would make a cycle that
// walks up the tree forever.
inline bool nodeHeldByParent(jsb::Call& call, Node* node, Node* parent)
{
    const auto& children = parent->getChildren();
    if (std::find(children.begin(), children.end(), node) == children.end()) {
        calyx::logMessage("%s: %s", call.name(), "the parent does not hold this node; add it as a child instead");
        return call.argumentsError();
    }
    return true;
}

} // namespace calyx::script
