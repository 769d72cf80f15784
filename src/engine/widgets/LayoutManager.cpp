/*
 * Positions a layout's children in three ways. The two linear managers walk the children once, in
 * order. Each keeps a running edge (left for horizontal, top for vertical) that every placed
 * widget pushes along, and uses gravity to place the widget across the axis. The relative manager
 * first collects its children, then runs repeated passes in which a widget aligned to a sibling is
 * placed only after that sibling; aligns against the container are placed at once. Its _widget,
 * _relativeWidgetLP and final position members carry state between findTarget,
 * computeAlignedPosition and applyAlignMargins within one doLayout call, and are reset at its end.
 */
#include "engine/widgets/LayoutManager.h"

#include "engine/widgets/LayoutParameter.h"
#include "engine/widgets/Widget.h"

#include <new>

namespace calyx::ui {

namespace {

using Gravity = LinearLayoutParameter::LinearGravity;

template <typename T> T* createAutoreleased()
{
    // With nothrow new, an allocation failure returns nullptr instead of throwing, and only a
    // manager that was created is autoreleased.
    T* manager = new (std::nothrow) T();
    if (manager)
        manager->autorelease();
    return manager;
}

// One child that a linear manager places.
struct LinearChild {
    Widget* widget;
    Gravity gravity;
    Vec2 anchor;
    Size size;
    Margin margin;
};

// Calls `place` for each widget child with a linear parameter, in child
// order, over a copy of the children that keeps them alive meanwhile.
template <typename Place> void forEachLinearChild(LayoutProtocol* layout, Place place)
{
    const Vector<Node*> children = layout->getLayoutElements();
    for (Node* child : children) {
        auto* widget = dynamic_cast<Widget*>(child);
        // Children that are not widgets, or that have no linear parameter, are skipped and do not
        // move the running edge.
        auto* parameter = widget ? dynamic_cast<LinearLayoutParameter*>(widget->getLayoutParameter()) : nullptr;
        if (parameter)
            place(LinearChild { widget, parameter->getGravity(), widget->getAnchorPoint(), widget->getContentSize(),
                parameter->getMargin() });
    }
}

RelativeLayoutParameter* relativeParameterOf(Widget* widget)
{
    return dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
}

} // namespace

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    return createAutoreleased<LinearHorizontalLayoutManager>();
}

void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    float left = 0.0f;
    forEachLinearChild(layout, [&](const LinearChild& c) {
        // The anchor offset puts the widget's left side at the running edge. Example: left = 100,
        // width 40, anchor x 0.5 gives x = 120, before margin.left is added.
        const float x = left + c.anchor.x * c.size.width;
        float y = 0.0f;
        // The default case, which covers top and any other gravity, puts the widget's top at the
        // container's top.
        switch (c.gravity) {
        case Gravity::BOTTOM:
            y = c.anchor.y * c.size.height;
            break;
        case Gravity::CENTER_VERTICAL:
            y = layoutSize.height / 2.0f - c.size.height * (0.5f - c.anchor.y);
            break;
        default:
            y = layoutSize.height - (1.0f - c.anchor.y) * c.size.height;
            break;
        }
        c.widget->setPosition(Vec2(x + c.margin.left, y - c.margin.top));
        // The next child starts at this one's right boundary plus its right margin, and its own
        // left margin is added on top of that.
        left = c.widget->getRightBoundary() + c.margin.right;
    });
}

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    return createAutoreleased<LinearVerticalLayoutManager>();
}

void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    float top = layoutSize.height;
    forEachLinearChild(layout, [&](const LinearChild& c) {
        float x = 0.0f;
        switch (c.gravity) {
        case Gravity::RIGHT:
            x = layoutSize.width - (1.0f - c.anchor.x) * c.size.width;
            break;
        case Gravity::CENTER_HORIZONTAL:
            x = layoutSize.width / 2.0f - c.size.width * (0.5f - c.anchor.x);
            break;
        default:
            x = c.anchor.x * c.size.width;
            break;
        }
        // Puts the widget's top at the running top.
        const float y = top - (1.0f - c.anchor.y) * c.size.height;
        c.widget->setPosition(Vec2(x + c.margin.left, y - c.margin.top));
        // The next top is this widget's bottom, read back from the position just set, minus its
        // bottom margin. Example: top 300, height 50, anchor y 0.5, no margins gives y = 275, a
        // bottom of 250, and a next top of 250.
        top = c.widget->getPosition().y - c.anchor.y * c.size.height - c.margin.bottom;
    });
}

RelativeLayoutManager* RelativeLayoutManager::create()
{
    return createAutoreleased<RelativeLayoutManager>();
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Node*> children = layout->getLayoutElements();
    for (Node* child : children) {
        auto* widget = dynamic_cast<Widget*>(child);
        RelativeLayoutParameter* parameter = widget ? relativeParameterOf(widget) : nullptr;
        if (!parameter)
            continue;
        // Placed flags are reset on each run, so flags left over from an earlier layout pass do
        // not count.
        parameter->setPlaced(false);
        ++_unlayoutChildCount;
        _widgetChildren.pushBack(widget);
    }
    // Each pass places every widget whose target is already placed. The count drops by one per
    // pass, so there are as many passes as collected widgets, which is enough for a chain of that
    // length in any child order.
    while (_unlayoutChildCount > 0) {
        for (Widget* widget : _widgetChildren) {
            _widget = widget;
            RelativeLayoutParameter* parameter = relativeParameterOf(widget);
            // A position change may have swapped the current parameter.
            if (!parameter || parameter->isPlaced())
                continue;
            // False means the target exists but is not placed yet; the widget waits for a later
            // pass.
            if (!computeAlignedPosition(layoutSize))
                continue;
            applyAlignMargins();
            widget->setPosition(Vec2(_finalPositionX, _finalPositionY));
            parameter->setPlaced(true);
        }
        --_unlayoutChildCount;
    }
    // Clears the per-run state, so the next doLayout starts from an empty collection.
    _widgetChildren.clear();
    _widget = nullptr;
    _relativeWidgetLP = nullptr;
}

// An empty relative-to name means no target. Matching uses the relative names of the collected
// widgets' parameters, and the first match wins; its parameter is kept in _relativeWidgetLP for
// the placed check.
Widget* RelativeLayoutManager::findTarget(Widget* widget)
{
    _relativeWidgetLP = nullptr;
    const std::string& targetName = relativeParameterOf(widget)->getRelativeToWidgetName();
    if (targetName.empty())
        return nullptr;
    for (Widget* sibling : _widgetChildren) {
        RelativeLayoutParameter* parameter = relativeParameterOf(sibling);
        if (parameter && parameter->getRelativeName() == targetName) {
            _relativeWidgetLP = parameter;
            return sibling;
        }
    }
    return nullptr;
}

bool RelativeLayoutManager::computeAlignedPosition(const Size& layoutSize)
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    _finalPositionX = 0.0f;
    _finalPositionY = 0.0f;
    Widget* target = findTarget(_widget);
    const Align align = relativeParameterOf(_widget)->getAlign();
    const float W = layoutSize.width;
    const float H = layoutSize.height;
    const Vec2 anchor = _widget->getAnchorPoint();
    const float w = _widget->getContentSize().width;
    const float h = _widget->getContentSize().height;

    // Align indices from 0 to IN_PARENT_BOTTOM_RIGHT are the container aligns. Example: index 5
    // gives cell 4, so column 4 % 3 = 1 (centre) and row 4 / 3 = 1 (middle).
    const int index = static_cast<int>(align);
    if (index >= 0 && index <= static_cast<int>(Align::IN_PARENT_BOTTOM_RIGHT)) {
        // Column and row of the nine aligns against the container; NONE is top left.
        const int cell = index == 0 ? 0 : index - 1;
        // Each entry turns a left, centre or right placement of the widget's box into an anchor
        // position. Example: W = 200, w = 40, anchor 0.5 gives left 20, centre 100 and right 180.
        const float xs[] = { anchor.x * w, W / 2.0f - w * (0.5f - anchor.x), W - w * (1.0f - anchor.x) };
        const float ys[] = { H - h * (1.0f - anchor.y), H / 2.0f - h * (0.5f - anchor.y), anchor.y * h };
        _finalPositionX = xs[cell % 3];
        _finalPositionY = ys[cell / 3];
        return true;
    }
    // An align beyond the target aligns, or a missing target, keeps the position at 0, 0 and still
    // counts as placed.
    if (index > static_cast<int>(Align::BELOW_TARGET_RIGHT_EDGE) || !target)
        return true;
    if (!_relativeWidgetLP->isPlaced())
        return false;

    const float L = target->getLeftBoundary();
    const float R = target->getRightBoundary();
    const float T = target->getTopBoundary();
    const float B = target->getBottomBoundary();
    const float tw = target->getContentSize().width;
    const float th = target->getContentSize().height;
    // Example: target left 100, width 80, widget width 20, anchor 0 gives centreX = 100 + 40 − 10
    // = 130, which centres the widget over the target.
    const float centreX = L + tw / 2.0f - w / 2.0f + anchor.x * w;
    const float middleY = B + th / 2.0f - h / 2.0f + anchor.y * h;
    const float leftEdgeX = L + anchor.x * w;
    const float rightEdgeX = R - w * (1.0f - anchor.x);
    const float leftOfX = L - w * (1.0f - anchor.x);
    const float rightOfX = R + anchor.x * w;
    const float aboveY = T + anchor.y * h;
    const float belowY = B - h * (1.0f - anchor.y);
    const float topEdgeY = T - h * (1.0f - anchor.y);
    const float bottomEdgeY = B + anchor.y * h;
    switch (align) {
    case Align::ABOVE_TARGET_LEFT_EDGE:
        _finalPositionX = leftEdgeX;
        _finalPositionY = aboveY;
        break;
    case Align::ABOVE_TARGET_CENTER:
        _finalPositionX = centreX;
        _finalPositionY = aboveY;
        break;
    case Align::ABOVE_TARGET_RIGHT_EDGE:
        _finalPositionX = rightEdgeX;
        _finalPositionY = aboveY;
        break;
    case Align::LEFT_OF_TARGET_TOP_EDGE:
        _finalPositionX = leftOfX;
        _finalPositionY = topEdgeY;
        break;
    case Align::LEFT_OF_TARGET_MIDDLE:
        _finalPositionX = leftOfX;
        _finalPositionY = middleY;
        break;
    case Align::LEFT_OF_TARGET_BOTTOM_EDGE:
        _finalPositionX = leftOfX;
        _finalPositionY = bottomEdgeY;
        break;
    case Align::RIGHT_OF_TARGET_TOP_EDGE:
        _finalPositionX = rightOfX;
        _finalPositionY = topEdgeY;
        break;
    case Align::RIGHT_OF_TARGET_MIDDLE:
        _finalPositionX = rightOfX;
        _finalPositionY = middleY;
        break;
    case Align::RIGHT_OF_TARGET_BOTTOM_EDGE:
        _finalPositionX = rightOfX;
        _finalPositionY = bottomEdgeY;
        break;
    case Align::BELOW_TARGET_LEFT_EDGE:
        _finalPositionX = leftEdgeX;
        _finalPositionY = belowY;
        break;
    case Align::BELOW_TARGET_CENTER:
        _finalPositionX = centreX;
        _finalPositionY = belowY;
        break;
    case Align::BELOW_TARGET_RIGHT_EDGE:
        _finalPositionX = rightEdgeX;
        _finalPositionY = belowY;
        break;
    default:
        break;
    }
    return true;
}

void RelativeLayoutManager::applyAlignMargins()
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    RelativeLayoutParameter* parameter = relativeParameterOf(_widget);
    const Margin& m = parameter->getMargin();
    // Per align: which of left (+x), right (-x), top (-y) and bottom (+y) apply.
    enum : unsigned { L = 1, R = 2, T = 4, B = 8 };
    // One entry per align index up to BELOW_TARGET_RIGHT_EDGE, in the order the row labels give.
    // For example, the centre entry above the target applies only the bottom margin, which lifts
    // the widget that far off the target's top.
    static const unsigned kMargins[] = {
        L | T, // NONE
        L | T, T, R | T, // top row
        L, 0, R, // middle row
        L | B, B, R | B, // bottom row
        L | B, B, R | B, // above the target
        R | T, R, R | B, // left of the target
        L | T, L, L | B, // right of the target
        L | T, T, R | T, // below the target
    };
    const int index = static_cast<int>(parameter->getAlign());
    // Align values outside the table leave the position without margins.
    if (index < 0 || index > static_cast<int>(Align::BELOW_TARGET_RIGHT_EDGE))
        return;
    const unsigned sides = kMargins[index];
    if (sides & L)
        _finalPositionX += m.left;
    if (sides & R)
        _finalPositionX -= m.right;
    if (sides & T)
        _finalPositionY -= m.top;
    if (sides & B)
        _finalPositionY += m.bottom;
}

} // namespace calyx::ui
