#pragma once

#include "engine/scene/Node.h"

#include <array>

namespace calyx {

// Made by a node's own handling (a touch phase, a per-frame step, an input
// event) before it calls game code: a callback, a delegate, a script target.
// That code may remove the node, its parent or the objects the handler goes
// on with, and drop the last reference to each. The guard keeps the node, its
// parent and up to three more objects alive until the handler returns, and
// tells after each call whether the node is still where it was, so that the
// handler goes on only then. Main thread only; it allocates nothing.
class CalloutGuard {
public:
    // `node` must not be null; the other objects may be.
    explicit CalloutGuard(Node* node, Ref* first = nullptr, Ref* second = nullptr, Ref* third = nullptr);
    ~CalloutGuard();
    CalloutGuard(const CalloutGuard&) = delete;
    CalloutGuard& operator=(const CalloutGuard&) = delete;

    // The node has the parent it had when the guard was made and is running
    // if it was running then: false once game code removed it, or an
    // ancestor of it from the running scene (with or without cleanup).
    bool stillPlaced() const { return _node->getParent() == _parent && (!_wasRunning || _node->isRunning()); }

private:
    Node* _node;
    Node* _parent;
    bool _wasRunning;
    std::array<Ref*, 3> _held;
};

} // namespace calyx
