/*
 * Retains the node, the parent it had at construction and each non-null extra object, and releases
 * them all when the guard is destroyed.
 */
#include "engine/scene/CalloutGuard.h"

namespace calyx {

CalloutGuard::CalloutGuard(Node* node, Ref* first, Ref* second, Ref* third)
    : _node(node)
    , _parent(node->getParent())
    , _wasRunning(node->isRunning())
    , _held { first, second, third }
{
    _node->retain();
    if (_parent)
        _parent->retain();
    for (Ref* held : _held) {
        if (held)
            held->retain();
    }
}

CalloutGuard::~CalloutGuard()
{
    // Releases run in reverse order of the retains: the extra objects first, the node last.
    for (Ref* held : _held) {
        if (held)
            held->release();
    }
    if (_parent)
        _parent->release();
    _node->release();
}

} // namespace calyx
