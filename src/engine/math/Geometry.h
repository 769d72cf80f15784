#pragma once

#include "engine/math/Vec2.h"

#include <string>
#include <vector>

namespace calyx {

// A width and a height.
class Size {
public:
    float width;
    float height;

    constexpr Size()
        : width(0.0f)
        , height(0.0f)
    {
    }
    constexpr Size(float w, float h)
        : width(w)
        , height(h)
    {
    }
    constexpr Size(const Size&) = default;
    constexpr Size& operator=(const Size&) = default;

    void setSize(float w, float h)
    {
        width = w;
        height = h;
    }
    Size operator+(const Size& s) const { return Size(width + s.width, height + s.height); }
    Size operator-(const Size& s) const { return Size(width - s.width, height - s.height); }
    Size operator*(float a) const { return Size(width * a, height * a); }

    // True when both components differ by less than FLT_EPSILON.
    bool equals(const Size& s) const;

    static const Size Zero;
};

// An origin and a size; the origin is the corner with the smallest coordinates.
class Rect {
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height)
        : origin(x, y)
        , size(width, height)
    {
    }
    constexpr Rect(const Rect&) = default;
    constexpr Rect& operator=(const Rect&) = default;

    void setRect(float x, float y, float width, float height)
    {
        origin = Vec2(x, y);
        size = Size(width, height);
    }
    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }

    // Origins equal by Vec2::equals and sizes by Size::equals.
    bool equals(const Rect& r) const;
    // Every edge and corner counts as inside.
    bool containsPoint(const Vec2& point) const;
    // Rectangles that only touch along an edge or at a corner intersect.
    bool intersectsRect(const Rect& r) const;

    static const Rect Zero;
};

// Splits the text of a braced pair such as "{1.5, 2}" into its two pieces,
// appended to parts with their spaces kept. Answers false, with parts emptied,
// unless the text holds one "{...}" whose inside splits at its commas into
// exactly two non-empty pieces (counting what parts held before).
bool splitBracedPair(const std::string& text, std::vector<std::string>& parts);

// The property-list text forms "{x, y}", "{width, height}" and
// "{{x, y}, {width, height}}". Numbers are read in the "C" locale with at
// most seven decimals; text that does not have the form gives the zero value.
Vec2 pointFromString(const std::string& text);
Size sizeFromString(const std::string& text);
Rect rectFromString(const std::string& text);

} // namespace calyx
