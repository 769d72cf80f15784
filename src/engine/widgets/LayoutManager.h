#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/widgets/Widget.h"

#include <string>

namespace calyx {

class Node;

namespace ui {

class LayoutManager;
class RelativeLayoutParameter;

// What a layout manager sees of its container.
class LayoutProtocol {
public:
    virtual ~LayoutProtocol() = default;
    // A fresh autoreleased manager for the container's type, or null.
    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    // The ordinary children, in child order.
    virtual const Vector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

// Places a container's widget children in one pass, from their layout
// parameters; sizes are never changed. Non-widget children and widgets
// without a parameter of the manager's kind keep their positions.
class LayoutManager : public Ref {
public:
    virtual void doLayout(LayoutProtocol* layout) = 0;
};

// Children side by side from the left edge, each moved on by its right margin.
class LinearHorizontalLayoutManager : public LayoutManager {
public:
    static LinearHorizontalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

// Children stacked from the top edge, each moved on by its bottom margin.
class LinearVerticalLayoutManager : public LayoutManager {
public:
    static LinearVerticalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

// Children aligned to the container or to a sibling found by relative name.
// A widget waits while its target is unplaced; there are as many passes as
// widgets, so targets that form a cycle stay where they are.
class RelativeLayoutManager : public LayoutManager {
public:
    static RelativeLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

private:
    Widget* findTarget(Widget* widget);
    // False when the widget has to wait for its target.
    bool computeAlignedPosition(const Size& layoutSize);
    void applyAlignMargins();

    int _unlayoutChildCount = 0;
    Vector<Widget*> _widgetChildren;
    Widget* _widget = nullptr;
    float _finalPositionX = 0.0f;
    float _finalPositionY = 0.0f;
    RelativeLayoutParameter* _relativeWidgetLP = nullptr;
};

} // namespace ui
} // namespace calyx
