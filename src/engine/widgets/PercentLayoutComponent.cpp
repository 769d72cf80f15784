/*
 * Applies a node's fractional size and position within its parent to the node itself. Each setter
 * stores its value first. It then applies the value to the owner only when activeParent finds the
 * component active, owned and the owner parented. Positions pass through
 * convertFromReferencePoint, which mirrors a point along each axis that the reference corner
 * flips.
 */
#include "engine/widgets/PercentLayoutComponent.h"

#include "engine/scene/Node.h"

#include <new>

namespace calyx::ui {

PercentLayoutComponent* PercentLayoutComponent::create()
{
    auto* component = new (std::nothrow) PercentLayoutComponent();
    if (component && component->init()) {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool PercentLayoutComponent::init()
{
    if (!Component::init())
        return false;
    // The fixed name lets the component be found on its owner by name.
    setName(kComponentName);
    return true;
}

Node* PercentLayoutComponent::activeParent() const
{
    if (!_actived || !_owner)
        return nullptr;
    return _owner->getParent();
}

Vec2 PercentLayoutComponent::convertFromReferencePoint(const Vec2& point, const Size& parentSize) const
{
    switch (_referencePoint) {
    case ReferencePoint::TOP_LEFT:
        // For example, a parent of 400 × 300 and the point (10, 20) from the top left give (10,
        // 280).
        return Vec2(point.x, parentSize.height - point.y);
    case ReferencePoint::BOTTOM_RIGHT:
        return Vec2(parentSize.width - point.x, point.y);
    case ReferencePoint::TOP_RIGHT:
        return Vec2(parentSize.width - point.x, parentSize.height - point.y);
    default:
        return point;
    }
}

void PercentLayoutComponent::setPercentContentSize(const Vec2& percent)
{
    _percentContentSize = percent;
    Node* parent = activeParent();
    // The fraction is always stored but sizes the owner only while percent content size is in use.
    if (!parent || !_usingPercentContentSize)
        return;
    const Size& size = parent->getContentSize();
    _owner->setContentSize(Size(percent.x * size.width, percent.y * size.height));
}

void PercentLayoutComponent::setPercentPosition(const Vec2& percent)
{
    _percentPosition = percent;
    Node* parent = activeParent();
    if (!parent)
        return;
    const Size& size = parent->getContentSize();
    // Both stored values are kept in step. For example, (0.5, 0.5) in a 400 × 300 parent gives a
    // relative position of (200, 150).
    _relativePosition = Vec2(percent.x * size.width, percent.y * size.height);
    _owner->setPosition(convertFromReferencePoint(_relativePosition, size));
}

void PercentLayoutComponent::setRelativePosition(const Vec2& position)
{
    _relativePosition = position;
    Node* parent = activeParent();
    if (!parent)
        return;
    const Size& size = parent->getContentSize();
    _owner->setPosition(convertFromReferencePoint(position, size));
    // A zero parent dimension would divide by zero. The fraction is taken from the point as
    // measured from the reference corner, not from the converted position.
    if (size.width == 0.0f || size.height == 0.0f)
        _percentPosition = Vec2();
    else
        _percentPosition = Vec2(position.x / size.width, position.y / size.height);
}

} // namespace calyx::ui
