#pragma once

#include "engine/base/Ref.h"

#include <string>

namespace calyx::ui {

// Space kept around a widget by the layout managers, in points.
struct Margin {
    Margin() = default;
    Margin(float l, float t, float r, float b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    bool equals(const Margin& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }

    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// What a layout manager reads from a widget child: its margin and, in the
// subclasses, a gravity or a relative alignment. Setters only store: the
// container lays out again when it is asked to.
class LayoutParameter : public Ref {
public:
    enum class Type { NONE = 0, LINEAR = 1, RELATIVE = 2 };

    // An autoreleased parameter, or null when allocation fails.
    static LayoutParameter* create();

    void setMargin(const Margin& margin) { _margin = margin; }
    const Margin& getMargin() const { return _margin; }
    Type getLayoutType() const { return _layoutParameterType; }

    // A new autoreleased parameter of the same class with this one's properties.
    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(LayoutParameter* model);

    LayoutParameter() = default;

protected:
    Margin _margin;
    Type _layoutParameterType = Type::NONE;
};

// Placement in a vertical or horizontal box.
class LinearLayoutParameter : public LayoutParameter {
public:
    // Values the managers do not know (1, 2, or one of the other direction)
    // give the default placement: top in a horizontal box, left in a vertical one.
    enum class LinearGravity {
        NONE = 0,
        RIGHT = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
        CENTER_HORIZONTAL = 6,
    };

    static LinearLayoutParameter* create();

    void setGravity(LinearGravity gravity) { _linearGravity = gravity; }
    LinearGravity getGravity() const { return _linearGravity; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

    LinearLayoutParameter() { _layoutParameterType = Type::LINEAR; }

private:
    LinearGravity _linearGravity = LinearGravity::NONE;
};

// Placement against the container (aligns 1 to 9) or next to a sibling found
// by its relative name (aligns 10 to 21).
class RelativeLayoutParameter : public LayoutParameter {
public:
    enum class RelativeAlign {
        NONE = 0,
        IN_PARENT_TOP_LEFT = 1,
        IN_PARENT_TOP_CENTER = 2,
        IN_PARENT_TOP_RIGHT = 3,
        IN_PARENT_LEFT_MIDDLE = 4,
        IN_PARENT_CENTER = 5,
        IN_PARENT_RIGHT_MIDDLE = 6,
        IN_PARENT_BOTTOM_LEFT = 7,
        IN_PARENT_BOTTOM_CENTER = 8,
        IN_PARENT_BOTTOM_RIGHT = 9,
        ABOVE_TARGET_LEFT_EDGE = 10,
        ABOVE_TARGET_CENTER = 11,
        ABOVE_TARGET_RIGHT_EDGE = 12,
        LEFT_OF_TARGET_TOP_EDGE = 13,
        LEFT_OF_TARGET_MIDDLE = 14,
        LEFT_OF_TARGET_BOTTOM_EDGE = 15,
        RIGHT_OF_TARGET_TOP_EDGE = 16,
        RIGHT_OF_TARGET_MIDDLE = 17,
        RIGHT_OF_TARGET_BOTTOM_EDGE = 18,
        BELOW_TARGET_LEFT_EDGE = 19,
        BELOW_TARGET_CENTER = 20,
        BELOW_TARGET_RIGHT_EDGE = 21,
    };

    static RelativeLayoutParameter* create();

    void setAlign(RelativeAlign align) { _relativeAlign = align; }
    RelativeAlign getAlign() const { return _relativeAlign; }
    // The relative name of the sibling this widget is placed against.
    void setRelativeToWidgetName(const std::string& name) { _relativeWidgetName = name; }
    const std::string& getRelativeToWidgetName() const { return _relativeWidgetName; }
    // The name siblings use to refer to this widget.
    void setRelativeName(const std::string& name) { _relativeLayoutName = name; }
    const std::string& getRelativeName() const { return _relativeLayoutName; }
    // Owned by the relative layout manager: cleared at the start of each pass
    // and set once the widget is placed. Never copied.
    void setPlaced(bool placed) { _put = placed; }
    bool isPlaced() const { return _put; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

    RelativeLayoutParameter() { _layoutParameterType = Type::RELATIVE; }

private:
    RelativeAlign _relativeAlign = RelativeAlign::NONE;
    std::string _relativeWidgetName;
    std::string _relativeLayoutName;
    bool _put = false;
};

} // namespace calyx::ui
