#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/scene/Component.h"

namespace calyx::ui {

// Keeps its owner's position and size as fractions of the owner's parent's
// size, or its position relative to one corner of the parent, and applies
// them when set and when Helper::doLayout runs over the parent. Attach it to
// a node with addComponent; it carries the name "__ui_layout". While
// inactive, or while the owner has no parent, the setters only store.
class PercentLayoutComponent : public Component {
public:
    // The parent corner the relative position is measured from.
    enum class ReferencePoint { BOTTOM_LEFT = 0, TOP_LEFT = 1, BOTTOM_RIGHT = 2, TOP_RIGHT = 3 };

    static constexpr const char* kComponentName = "__ui_layout";

    // An autoreleased, active component using neither percent, measured from
    // the bottom left corner; null when it cannot be made.
    static PercentLayoutComponent* create();
    bool init() override;

    void setPercentContentSize(const Vec2& percent);
    const Vec2& getPercentContentSize() const { return _percentContentSize; }
    void setUsingPercentContentSize(bool use) { _usingPercentContentSize = use; }
    bool isUsingPercentContentSize() const { return _usingPercentContentSize; }

    // Also sets the relative position from the parent's size.
    void setPercentPosition(const Vec2& percent);
    const Vec2& getPercentPosition() const { return _percentPosition; }
    // Takes precedence over the relative position in a layout pass.
    void setUsingPercentPosition(bool use) { _usingPercentPosition = use; }
    bool isUsingPercentPosition() const { return _usingPercentPosition; }

    // Points from the reference corner; also sets the percent position (zero
    // when the parent has no area).
    void setRelativePosition(const Vec2& position);
    const Vec2& getRelativePosition() const { return _relativePosition; }
    void setReferencePoint(ReferencePoint point) { _referencePoint = point; }
    ReferencePoint getReferencePoint() const { return _referencePoint; }

    void setActiveEnabled(bool active) { _actived = active; }
    bool isActiveEnabled() const { return _actived; }

    // A point measured from the reference corner, in the parent's
    // bottom-left coordinates.
    Vec2 convertFromReferencePoint(const Vec2& point, const Size& parentSize) const;

private:
    PercentLayoutComponent() = default;
    // The owner's parent when the component is active and owned, else null.
    Node* activeParent() const;

    Vec2 _percentContentSize;
    bool _usingPercentContentSize = false;
    ReferencePoint _referencePoint = ReferencePoint::BOTTOM_LEFT;
    Vec2 _relativePosition;
    Vec2 _percentPosition;
    bool _usingPercentPosition = false;
    bool _actived = true;
};

} // namespace calyx::ui
