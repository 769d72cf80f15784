/*
 * Adds a second child list, the protected children, that is kept next to the ordinary one and
 * handled the same way. Adding sets parent, tag, Z order and arrival order, registers physics
 * bodies, runs the enter callbacks and reapplies the cascades; removal runs the exit callbacks,
 * cleanup and detaches the child. visit sorts both lists and interleaves them around the node's
 * own draw by Z order. The lifecycle and colour overrides call the Node version and then repeat
 * the call on each protected child. Every walk is wrapped in a NestedWalk guard, and when the
 * guard is false the walk returns at once.
 */
#include "engine/scene/ProtectedNode.h"

#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <new>

namespace calyx {

ProtectedNode::~ProtectedNode()
{
    // Not through setParent: the children may outlive this node, and an
    // override must not run against a node being destroyed.
    for (Node* child : _protectedChildren)
        clearParentPointer(child);
    // Before the ordinary children, as when the list released them itself.
    releaseChildrenLater(_protectedChildren);
    releaseQueuedChildren();
}

ProtectedNode* ProtectedNode::create()
{
    ProtectedNode* node = new (std::nothrow) ProtectedNode();
    // On failure the node is deleted; deleting null does nothing.
    if (node != nullptr && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (child == nullptr) {
        logMessage("ProtectedNode::addProtectedChild: null child refused");
        return;
    }
    // Both the Z order and the tag are taken from the child itself.
    addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        logMessage("ProtectedNode::addProtectedChild: null child refused");
        return;
    }
    addProtectedChild(child, localZOrder, child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    if (!canAdopt(child, "ProtectedNode::addProtectedChild"))
        return;
    if (_protectedChildren.empty())
        _protectedChildren.reserve(4);
    // Marks the list so that the next visit sorts it.
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    child->setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setParent(this);
    // A fresh global arrival number for each add.
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    // Climbs only while anyPhysicsBodyAttached holds, and registers the child with the first Scene
    // found that has a physics world.
    for (Node* ancestor = this; anyPhysicsBodyAttached() && ancestor != nullptr; ancestor = ancestor->getParent()) {
        auto* scene = dynamic_cast<Scene*>(ancestor);
        if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
            scene->addChildToPhysicsWorld(child);
            break;
        }
    }

    // A child added to a running node is entered at once, and gets the transition-finished
    // callback only if this node's transition has finished.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished)
            child->onEnterTransitionDidFinish();
    }
    // Pushes this node's displayed colour and opacity down so the new child picks them up.
    if (_cascadeColorEnabled)
        applyCascadeColor();
    if (_cascadeOpacityEnabled)
        applyCascadeOpacity();
}

Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (Node* child : _protectedChildren) {
        if (child->getTag() == tag)
            return child;
    }
    return nullptr;
}

// Exit callbacks, then physics removal, then cleanup; the parent is cleared last.
void ProtectedNode::detachProtectedChild(Node* child, bool cleanup)
{
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (child->getPhysicsBody() != nullptr)
        child->removeFromPhysicsWorld();
    if (cleanup)
        child->cleanup();
    child->setParent(nullptr);
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (child == nullptr || _protectedChildren.empty())
        return;
    if (_protectedChildren.getIndex(child) < 0)
        return;
    // Held for the exit steps: a callback may remove the child itself.
    child->retain();
    detachProtectedChild(child, cleanup);
    // Looked up again, because the callbacks may have moved or removed the child already; then the
    // index is negative and nothing is erased.
    const ssize_t index = _protectedChildren.getIndex(child);
    if (index >= 0)
        _protectedChildren.erase(index);
    child->release();
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag))
        removeProtectedChild(child, cleanup);
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    if (_protectedChildren.empty())
        return;
    // A copy, so callbacks that change the list do not disturb this loop. A child whose parent is
    // no longer this node is skipped.
    const Vector<Node*> leaving = _protectedChildren;
    for (Node* child : leaving) {
        if (child->getParent() == this)
            detachProtectedChild(child, cleanup);
    }
    // When the callbacks left the list unchanged it is cleared in one go. Otherwise only children
    // still listed and now without a parent are erased, and any child a callback added stays.
    if (_protectedChildren.equals(leaving)) {
        _protectedChildren.clear();
        return;
    }
    for (Node* child : leaving) {
        const ssize_t index = _protectedChildren.getIndex(child);
        if (index >= 0 && child->getParent() == nullptr)
            _protectedChildren.erase(index);
    }
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        logMessage("ProtectedNode::reorderProtectedChild: null child ignored");
        return;
    }
    // Membership is not checked: any non-null node gets a new arrival number and Z order.
    _reorderProtectedChildDirty = true;
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->setLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty)
        return;
    // The stable sort keeps children that compare equal in their current order.
    std::stable_sort(_protectedChildren.begin(), _protectedChildren.end(), childOrderLess);
    _reorderProtectedChildDirty = false;
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !isVisibleToVisitingCamera())
        return;
    const NestedWalk nested("ProtectedNode::visit");
    if (!nested)
        return;

    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    // The stack holds this node's model-view matrix during the children's visits and this node's
    // draw, and is popped at the end.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    sortAllChildren();
    sortAllProtectedChildren();

    // i and j stop at the first child with Z order 0 or more and carry on from there after draw.
    // Ordinary children with Z −1 and 2 and protected ones with −3 and 0 visit as: ordinary −1,
    // protected −3, self, protected 0, ordinary 2, so ordinary negatives always come before
    // protected negatives.
    ssize_t i = 0;
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    ssize_t j = 0;
    for (; j < _protectedChildren.size(); ++j) {
        Node* child = _protectedChildren.at(j);
        if (child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, _modelViewTransform, flags);
    }

    if (isVisibleToVisitingCamera())
        draw(renderer, _modelViewTransform, flags);

    for (; j < _protectedChildren.size(); ++j)
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);

    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void ProtectedNode::onEnter()
{
    const NestedWalk nested("ProtectedNode::onEnter");
    if (!nested)
        return;
    // When the send returns true, both the base enter and the protected children's enter are
    // skipped.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr) {
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
            return;
    }
    Node::onEnter();
    // The size is read again on every pass, so children added during the loop are entered too.
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->onEnter();
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    const NestedWalk nested("ProtectedNode::onEnterTransitionDidFinish");
    if (!nested)
        return;
    Node::onEnterTransitionDidFinish();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->onEnterTransitionDidFinish();
}

void ProtectedNode::onExit()
{
    const NestedWalk nested("ProtectedNode::onExit");
    if (!nested)
        return;
    Node::onExit();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->onExit();
}

void ProtectedNode::onExitTransitionDidStart()
{
    const NestedWalk nested("ProtectedNode::onExitTransitionDidStart");
    if (!nested)
        return;
    Node::onExitTransitionDidStart();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->onExitTransitionDidStart();
}

void ProtectedNode::cleanup()
{
    const NestedWalk nested("ProtectedNode::cleanup");
    if (!nested)
        return;
    Node::cleanup();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->cleanup();
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    const NestedWalk nested("ProtectedNode::updateDisplayedOpacity");
    if (!nested)
        return;
    // For example a real opacity of 200 under a parent at 128 gives 200 × 128 / 255 ≈ 100.4,
    // stored as 100.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    onDisplayedColorChanged();
    // Ordinary children follow only while cascading is on; protected children always take the
    // displayed value.
    if (_cascadeOpacityEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i)
            _children.at(i)->updateDisplayedOpacity(_displayedOpacity);
    }
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->updateDisplayedOpacity(_displayedOpacity);
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    const NestedWalk nested("ProtectedNode::updateDisplayedColor");
    if (!nested)
        return;
    // Each channel is scaled the same way as opacity, and the result is truncated.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    onDisplayedColorChanged();
    if (_cascadeColorEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i)
            _children.at(i)->updateDisplayedColor(_displayedColor);
    }
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->updateDisplayedColor(_displayedColor);
}

void ProtectedNode::disableCascadeOpacity()
{
    // The node's own displayed opacity goes back to its real value, and every child is updated
    // under a full 255.
    _displayedOpacity = _realOpacity;
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedOpacity(255);
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->updateDisplayedOpacity(255);
}

void ProtectedNode::disableCascadeColor()
{
    // White leaves each child's own colour as it is.
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedColor(Color3B::White);
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        _protectedChildren.at(i)->updateDisplayedColor(Color3B::White);
}

} // namespace calyx
