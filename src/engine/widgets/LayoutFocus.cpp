/*
 * Moves keyboard or controller focus through nested layouts, starting from findNextFocusedWidget.
 * A layout that is being passed focus, or is focused itself, either hands focus down into a child,
 * picked by nearest or farthest distance from its previously focused widget, or up to its parent
 * layout. Otherwise, vertical and horizontal layouts step through their children along their own
 * axis, skipping focus-disabled ones and wrapping when loop focus is on. Moves across the axis go
 * to the generic widget search. Layouts signal each other with _isFocusPassing, which the caller
 * sets on the layout it hands control to and the callee clears. A file-wide depth counter ends
 * searches that bounce between layouts.
 */
#include "engine/widgets/Layout.h"

#include "engine/base/Log.h"
#include "engine/widgets/LayoutParameter.h"

#include <cmath>
#include <limits>

namespace calyx::ui {

namespace {

using Direction = Widget::FocusDirection;

// Starting value for a nearest search and, negated, for a farthest one. A layout with no
// focus-enabled descendant reports it unchanged.
constexpr float kFarAway = std::numeric_limits<float>::max();

// Deep enough for any real widget tree; a search that goes deeper is going
// round between layouts that keep handing focus to each other.
constexpr int kMaxSearchDepth = 64;
// Current nesting of findNextFocusedWidget calls, shared by every layout.
int searchDepth = 0;

// Raises the counter for the life of one call and lowers it on every return path, including early
// returns.
struct SearchDepth {
    SearchDepth() { ++searchDepth; }
    ~SearchDepth() { --searchDepth; }
    SearchDepth(const SearchDepth&) = delete;
    SearchDepth& operator=(const SearchDepth&) = delete;
};

Layout* asLayout(Node* node)
{
    return dynamic_cast<Layout*>(node);
}

bool isKnownDirection(Direction direction)
{
    // Accepts only the four enum values 0 to 3; any other value cast into the enum is rejected.
    const int value = static_cast<int>(direction);
    return value >= 0 && value <= 3;
}

// Truncated toward zero, saturating at the 32-bit limits.
float wholeDistance(float distance)
{
    constexpr float kMax = 2147483647.0f;
    // Written as !(x < max) so that a NaN distance also saturates to the maximum. Example: 3.9
    // becomes 3 and -3.9 becomes -3, so 3.2 and 3.9 count as equal distances.
    if (!(distance < kMax))
        return kMax;
    if (distance <= -kMax)
        return -kMax;
    return std::trunc(distance);
}

} // namespace

Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    const SearchDepth depth;
    if (searchDepth > kMaxSearchDepth) {
        // A sideways key on a vertical list (or an up/down key on a
        // horizontal one) hands the search between the list and its inner
        // container without end. The answer becomes the navigation's next
        // start: the focused widget, not the layout the search stopped in,
        // from which the next key would find nothing.
        logMessage("Layout: the focus search goes round between nested layouts; focus stays");
        return _focusedWidget;
    }
    // The passing flag means a neighbouring layout has just handed control here. It is cleared at
    // once, so a later search that starts from this layout takes the normal path.
    if (_isFocusPassing || isFocused()) {
        Layout* parentLayout = asLayout(getParent());
        _isFocusPassing = false;
        if (_passFocusToChild) {
            Widget* next = passFocusIntoChildren(direction, current);
            if (!next)
                return nullptr;
            // A layout result means the chosen child layout found nothing focusable inside. The
            // move then carries on past this layout, from its parent.
            if (asLayout(next) && parentLayout) {
                parentLayout->_isFocusPassing = true;
                return parentLayout->findNextFocusedWidget(direction, this);
            }
            return next;
        }
        // A top-level layout that does not pass focus to its children keeps the focus itself.
        if (!parentLayout)
            return this;
        parentLayout->_isFocusPassing = true;
        return parentLayout->findNextFocusedWidget(direction, this);
    }
    if (!current)
        return nullptr;
    // An unfocused plain widget is returned as it is, since there is no focus within this layout
    // to move away from.
    if (!current->isFocused() && !asLayout(current))
        return current;

    bool forward = false;
    bool alongLayout = false;
    // Only vertical and horizontal layouts step between their children; for any other layout type,
    // focus stays on current.
    switch (_layoutType) {
    case Type::VERTICAL:
        alongLayout = direction == Direction::UP || direction == Direction::DOWN;
        forward = direction == Direction::DOWN;
        break;
    case Type::HORIZONTAL:
        alongLayout = direction == Direction::LEFT || direction == Direction::RIGHT;
        forward = direction == Direction::RIGHT;
        break;
    default:
        return current;
    }
    if (!isKnownDirection(direction))
        return current;
    if (alongLayout)
        return forward ? nextFocusInOrder(direction, current) : previousFocusInOrder(direction, current);
    // A move across this layout's axis goes to the generic widget search, unless this layout is at
    // the outer edge in that direction and no ancestor loops along it. In that case focus stays.
    if (!isAtContainerEdge(this, direction) || ancestorLoopsFocus(current, direction))
        return Widget::findNextFocusedWidget(direction, this);
    return current;
}

Widget* Layout::nextFocusInOrder(FocusDirection direction, Widget* current)
{
    return stepFocus(direction, current, 1);
}

Widget* Layout::previousFocusInOrder(FocusDirection direction, Widget* current)
{
    return stepFocus(direction, current, -1);
}

Widget* Layout::stepFocus(FocusDirection direction, Widget* current, int step)
{
    Widget* const start = current;
    const ssize_t count = _children.size();
    // Focus-disabled widgets are stepped over; after one full round without a
    // focus-enabled one the focus stays where it was.
    for (ssize_t round = 0; round <= count; ++round) {
        const ssize_t index = _children.getIndex(current);
        // Whether one more step stays inside the child list. For example, forward from index 1 of
        // 3 gives 2 < 3, which is true; backward from index 0 is false.
        const bool inside = step > 0 ? index + 1 < count : index >= 1;
        Widget* next = nullptr;
        if (inside) {
            next = childWidgetFromIndex(index + step);
            if (!next)
                return current;
        } else if (!_loopFocus) {
            // At the end of the list without looping, the move leaves this layout unless every
            // enclosing layout is already at its edge. Then focus stays, on _focusedWidget when
            // current is a plain widget.
            if (!isAtContainerEdge(current, direction) || ancestorLoopsFocus(this, direction))
                return Widget::findNextFocusedWidget(direction, this);
            return asLayout(current) ? current : _focusedWidget;
        } else {
            // With looping, the step wraps to the first or last child. Example: children A
            // (disabled), B and C, current C, step +1. Round 0 wraps to A, which is skipped; round
            // 1 steps from A to B and focuses B.
            if (!hasFocusEnabledChild())
                return asLayout(current) ? current : _focusedWidget;
            next = childWidgetFromIndex(step > 0 ? 0 : count - 1);
            if (!next)
                return current;
        }
        if (next->isFocusEnabled())
            return focusInto(next, direction, current);
        current = next;
    }
    // count + 1 rounds cover every child once plus the wrap.
    return start;
}

Widget* Layout::focusInto(Widget* target, FocusDirection direction, Widget* current)
{
    // A child layout is not focused directly. Control is handed to it with the passing flag, so it
    // picks a child of its own.
    if (Layout* layout = asLayout(target)) {
        layout->_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    // A plain widget gets the focus event, with current as the widget losing focus.
    dispatchFocusEvent(current, target);
    return target;
}

Widget* Layout::passFocusIntoChildren(FocusDirection direction, Widget* current)
{
    if (!hasFocusEnabledChild())
        return this;
    // _focusedWidget is this layout's last focused widget, and the distances to it decide which
    // child is picked.
    Widget* previous = _focusedWidget;
    chooseChildSearch(direction, previous);
    // Without a callback the search starts at index 0, and childWidgetFromIndex then takes the
    // first widget child at or after that index.
    const int index = onPassFocusToChild ? onPassFocusToChild(direction, previous) : 0;
    Widget* next = childWidgetFromIndex(index);
    if (!next)
        return this;
    return focusInto(next, direction, current);
}

bool Layout::isAtContainerEdge(Widget* widget, FocusDirection direction) const
{
    // True when the widget is at the outer edge of every enclosing layout along the move: the
    // first child for left or up, the last child for right or down. A move across a layout's axis
    // passes straight to its parent. A non-layout parent ends the chain with true, and any other
    // layout type gives false.
    Layout* parent = asLayout(widget->getParent());
    if (!parent)
        return true;
    const ssize_t index = parent->_children.getIndex(widget);
    const ssize_t last = parent->_children.size() - 1;
    switch (parent->_layoutType) {
    case Type::HORIZONTAL:
        switch (direction) {
        case Direction::LEFT:
            return index == 0 && isAtContainerEdge(parent, direction);
        case Direction::RIGHT:
            return index == last && isAtContainerEdge(parent, direction);
        case Direction::UP:
        case Direction::DOWN:
            return isAtContainerEdge(parent, direction);
        }
        return false;
    case Type::VERTICAL:
        switch (direction) {
        case Direction::UP:
            return index == 0 && isAtContainerEdge(parent, direction);
        case Direction::DOWN:
            return index == last && isAtContainerEdge(parent, direction);
        case Direction::LEFT:
        case Direction::RIGHT:
            return isAtContainerEdge(parent, direction);
        }
        return false;
    default:
        return false;
    }
}

bool Layout::ancestorLoopsFocus(Widget* widget, FocusDirection direction) const
{
    const bool sideways = direction == Direction::LEFT || direction == Direction::RIGHT;
    const bool upDown = direction == Direction::UP || direction == Direction::DOWN;
    // Walks up only while ancestors are layouts. A looping layout of the matching axis answers
    // true, and a looping layout of any other type ends the walk with false. Non-looping layouts
    // are passed over.
    for (Node* node = widget->getParent(); node; node = node->getParent()) {
        Layout* layout = asLayout(node);
        if (!layout)
            return false;
        if (!layout->isLoopFocus())
            continue;
        if (layout->_layoutType == Type::HORIZONTAL) {
            if (sideways)
                return true;
        } else if (layout->_layoutType == Type::VERTICAL) {
            if (upDown)
                return true;
        } else {
            return false;
        }
    }
    return false;
}

bool Layout::hasFocusEnabledChild() const
{
    for (Node* child : _children) {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget && widget->isFocusEnabled())
            return true;
    }
    return false;
}

// Example: with 3 children, index 5 finds nothing from 5 upward, then wraps and returns the first
// widget child. A negative index starts at 0. The result is nullptr only when no child is a
// widget.
Widget* Layout::childWidgetFromIndex(ssize_t index) const
{
    const ssize_t count = _children.size();
    const ssize_t from = index < 0 ? 0 : index;
    for (ssize_t i = from; i < count; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
            return widget;
    }
    for (ssize_t i = 0; i < from && i < count; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
            return widget;
    }
    return nullptr;
}

// Depth-first: a nested layout holding no plain widget is passed over, and the search continues
// with the next child.
Widget* Layout::firstNonLayoutWidget() const
{
    for (Node* child : _children) {
        if (Layout* layout = asLayout(child)) {
            if (Widget* found = layout->firstNonLayoutWidget())
                return found;
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            return widget;
        }
    }
    return nullptr;
}

int Layout::firstFocusEnabledChildIndex() const
{
    for (ssize_t i = 0; i < _children.size(); ++i) {
        auto* widget = dynamic_cast<Widget*>(_children.at(i));
        if (widget && widget->isFocusEnabled())
            return static_cast<int>(i);
    }
    // Returns 0 when no child is focus-enabled, the same answer as when the first child is.
    return 0;
}

// Sizes stay summed along the layout's axis; across it, the sum is cut to its average over the
// plain widgets. Example: a vertical layout with plain widgets 40×20 and 60×30 and no margins sums
// to 100×50, then the width becomes 100 − 1 × 50 = 50. Half of each margin pair is added. Nested
// layouts add their own totals but do not count towards n.
Size Layout::accumulatedChildrenSize() const
{
    Size size;
    int widgets = 0;
    for (Node* child : _children) {
        if (Layout* layout = asLayout(child)) {
            const Size inner = layout->accumulatedChildrenSize();
            size.width += inner.width;
            size.height += inner.height;
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            ++widgets;
            Margin margin;
            if (LayoutParameter* parameter = widget->getLayoutParameter())
                margin = parameter->getMargin();
            size.width += widget->getContentSize().width + (margin.left + margin.right) * 0.5f;
            size.height += widget->getContentSize().height + (margin.top + margin.bottom) * 0.5f;
        }
    }
    if (widgets >= 1) {
        const float n = static_cast<float>(widgets);
        if (_layoutType == Type::VERTICAL)
            size.width -= (n - 1.0f) * (size.width / n);
        else if (_layoutType == Type::HORIZONTAL)
            size.height -= (n - 1.0f) * (size.height / n);
    }
    return size;
}

Vec2 Layout::worldCenterOf(Widget* widget) const
{
    Layout* layout = asLayout(widget);
    // For a layout, its accumulated children size stands in for the content size when finding the
    // centre.
    const Size size = layout ? layout->accumulatedChildrenSize() : widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

float Layout::nearestChildDistance(Widget* base) const
{
    return childDistance(base, true);
}

float Layout::farthestChildDistance(Widget* base) const
{
    return childDistance(base, false);
}

// Recurses into nested layouts whatever their own focus flag, and skips focus-disabled plain
// widgets. It returns the starting extreme when nothing qualifies.
float Layout::childDistance(Widget* base, bool nearest) const
{
    const Vec2 centre = worldCenterOf(base);
    float best = nearest ? kFarAway : -kFarAway;
    for (Node* child : _children) {
        float distance = 0.0f;
        if (Layout* layout = asLayout(child)) {
            distance = layout->childDistance(base, nearest);
        } else {
            auto* widget = dynamic_cast<Widget*>(child);
            if (!widget || !widget->isFocusEnabled())
                continue;
            distance = (worldCenterOf(widget) - centre).length();
        }
        // Truncation makes children whose distances differ by less than a whole unit compare
        // equal, as do nested results.
        distance = wholeDistance(distance);
        if (nearest ? distance < best : distance > best)
            best = distance;
    }
    return best;
}

int Layout::nearestChildIndex(FocusDirection direction, Widget* base) const
{
    return childIndexByDistance(direction, base, true);
}

int Layout::farthestChildIndex(FocusDirection direction, Widget* base) const
{
    return childIndexByDistance(direction, base, false);
}

int Layout::childIndexByDistance(FocusDirection direction, Widget* base, bool nearest) const
{
    // No base, or the layout itself, means there is no earlier position to measure from, so the
    // first focus-enabled child is taken.
    if (!base || base == this)
        return firstFocusEnabledChildIndex();
    if (!isKnownDirection(direction))
        return 0;
    const Vec2 centre = worldCenterOf(base);
    float best = nearest ? kFarAway : -kFarAway;
    // Stays 0 when no child qualifies.
    int found = 0;
    // Strict comparisons: of equally distant children the earlier one wins.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        auto* widget = dynamic_cast<Widget*>(_children.at(i));
        if (!widget || !widget->isFocusEnabled())
            continue;
        Layout* layout = asLayout(widget);
        // A focus-enabled child layout is measured by its closest or farthest focus-enabled
        // descendant; a plain widget is measured by its own centre, without truncation.
        const float distance
            = layout ? layout->childDistance(base, nearest) : (worldCenterOf(widget) - centre).length();
        if (nearest ? distance < best : distance > best) {
            found = static_cast<int>(i);
            best = distance;
        }
    }
    return found;
}

// Example: moving left, with the previous widget's centre at x = 300 and the first plain widget's
// at x = 100, gives nearest, so the child closest to where focus came from is picked; coming from
// x = 50 gives farthest. With no previous widget or no plain widget, the callback is left as it
// was.
void Layout::chooseChildSearch(FocusDirection direction, Widget* previous)
{
    if (!previous)
        return;
    Widget* first = firstNonLayoutWidget();
    if (!first)
        return;
    const Vec2 p = worldCenterOf(previous);
    const Vec2 f = worldCenterOf(first);
    bool nearest = false;
    switch (direction) {
    case Direction::LEFT:
        nearest = p.x > f.x;
        break;
    case Direction::RIGHT:
        nearest = p.x <= f.x;
        break;
    case Direction::UP:
        nearest = f.y > p.y;
        break;
    case Direction::DOWN:
        nearest = f.y < p.y;
        break;
    }
    if (nearest)
        onPassFocusToChild = [this](FocusDirection d, Widget* base) { return nearestChildIndex(d, base); };
    else
        onPassFocusToChild = [this](FocusDirection d, Widget* base) { return farthestChildIndex(d, base); };
}

} // namespace calyx::ui
