/*
 * ParallaxNode keeps, beside its children, an array of PointObjects that each pair a child with a
 * ratio and an offset. Only the ratio-and-offset form of addChild adopts a child; the other forms
 * just log. On each visit it sums positions up the parent chain, and when that sum has moved since
 * the last visit it places every tracked child from it before drawing as a plain Node. Removal
 * drops the matching entries from the array before Node's own bookkeeping.
 */
#include "engine/scene/ParallaxNode.h"

#include "engine/base/Log.h"

#include <new>

namespace calyx {

namespace {

Vec2 parallaxPosition(const Vec2& absolute, const PointObject* point)
{
    // Each axis gives absolute * ratio - absolute + offset: with absolute x 100, ratio 0.5 and
    // offset 10, x is 50 - 100 + 10 = -40, so the child trails the node's movement by half.
    return Vec2(absolute.x * point->getRatio().x - absolute.x + point->getOffset().x,
        absolute.y * point->getRatio().y - absolute.y + point->getOffset().y);
}

} // namespace

PointObject* PointObject::create(const Vec2& ratio, const Vec2& offset)
{
    PointObject* point = new (std::nothrow) PointObject(ratio, offset);
    if (point != nullptr)
        point->autorelease();
    return point;
}

ParallaxNode::ParallaxNode()
{
    _parallaxArray = objectArrayCreate(5);
}

ParallaxNode::~ParallaxNode()
{
    objectArrayFree(_parallaxArray);
}

ParallaxNode* ParallaxNode::create()
{
    ParallaxNode* node = new (std::nothrow) ParallaxNode();
    if (node == nullptr)
        return nullptr;
    // A failed array allocation in the constructor makes create return null.
    if (node->_parallaxArray == nullptr) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

void ParallaxNode::addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset)
{
    if (!canAdopt(child, "ParallaxNode::addChild"))
        return;
    if (_parallaxArray == nullptr) {
        _parallaxArray = objectArrayCreate(5);
        if (_parallaxArray == nullptr)
            return;
    }
    PointObject* point = PointObject::create(ratio, offset);
    if (point == nullptr)
        return;
    point->setChild(child);
    // When the append fails the child is neither positioned nor added.
    if (!objectArrayAppendWithResize(_parallaxArray, point)) {
        logMessage("ParallaxNode::addChild: no room for the child");
        return;
    }
    // Placed before adoption, so the child starts at its parallax position; it keeps its own name.
    child->setPosition(parallaxPosition(absolutePosition(), point));
    Node::addChild(child, localZOrder, child->getName());
}

void ParallaxNode::addChild(Node* child, int localZOrder, int tag)
{
    (void)child;
    (void)localZOrder;
    (void)tag;
    logMessage("ParallaxNode::addChild: use the form with a ratio and an offset");
}

void ParallaxNode::addChild(Node* child, int localZOrder, const std::string& name)
{
    (void)child;
    (void)localZOrder;
    (void)name;
    logMessage("ParallaxNode::addChild: use the form with a ratio and an offset");
}

void ParallaxNode::removeChild(Node* child, bool cleanup)
{
    if (_parallaxArray != nullptr) {
        for (int i = 0; i < _parallaxArray->count; ++i) {
            auto* point = static_cast<PointObject*>(_parallaxArray->items[i]);
            // Only the first entry for the child is removed.
            if (point->getChild() == child) {
                objectArrayRemoveAt(_parallaxArray, i, true);
                break;
            }
        }
    }
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_parallaxArray != nullptr)
        objectArrayRemoveAll(_parallaxArray);
    Node::removeAllChildrenWithCleanup(cleanup);
}

void ParallaxNode::setParallaxArray(ObjectArray* parallaxArray)
{
    // Without this check, setting the current array again would free it and keep the freed
    // pointer.
    if (parallaxArray == _parallaxArray)
        return;
    objectArrayFree(_parallaxArray);
    _parallaxArray = parallaxArray;
}

Vec2 ParallaxNode::absolutePosition() const
{
    Vec2 position = getPosition();
    // Only the positions are summed: ancestors' scale, rotation and anchor are ignored.
    for (const Node* ancestor = getParent(); ancestor != nullptr; ancestor = ancestor->getParent())
        position = position + ancestor->getPosition();
    return position;
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    const Vec2 position = absolutePosition();
    // Children are moved again only when the absolute position changes.
    if (!position.equals(_lastPosition) && _parallaxArray != nullptr) {
        for (int i = 0; i < _parallaxArray->count; ++i) {
            auto* point = static_cast<PointObject*>(_parallaxArray->items[i]);
            if (point->getChild() != nullptr)
                point->getChild()->setPosition(parallaxPosition(position, point));
        }
        _lastPosition = position;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace calyx
