/*
 * Compares sizes and rectangles with a tolerance or inclusive edges, and parses the brace text
 * forms of points, sizes and rectangles. Point and size text go straight to splitBracedPair;
 * rectangle text is first cut at the comma after the point's closing brace, so each half is a
 * single braced pair. Any parse failure gives the type's Zero.
 */
#include "engine/math/Geometry.h"

#include "engine/base/TextEncoding.h"
#include "engine/math/MathBase.h"

#include <cmath>

namespace calyx {

const Size Size::Zero(0.0f, 0.0f);
const Rect Rect::Zero(0.0f, 0.0f, 0.0f, 0.0f);

bool Size::equals(const Size& s) const
{
    // Strictly less, so a difference of exactly kMathEpsilon counts as unequal.
    return std::fabs(width - s.width) < kMathEpsilon && std::fabs(height - s.height) < kMathEpsilon;
}

bool Rect::equals(const Rect& r) const
{
    return origin.equals(r.origin) && size.equals(r.size);
}

bool Rect::containsPoint(const Vec2& point) const
{
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& r) const
{
    // Intersecting unless one lies wholly to one side of the other: (0, 0, 1, 1) and (1, 0, 1, 1)
    // share x = 1 and so intersect.
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() || r.getMaxY() < getMinY());
}

bool splitBracedPair(const std::string& text, std::vector<std::string>& parts)
{
    bool ok = false;
    // Each failed check breaks out to the shared step below that empties parts.
    do {
        if (text.empty()) {
            break;
        }
        const size_t left = text.find('{');
        const size_t right = text.find('}');
        if (left == std::string::npos || right == std::string::npos || right < left) {
            break;
        }
        const std::string inner = text.substr(left + 1, right - left - 1);
        // Nested braces are refused, so a rectangle's text must be split into its halves before it
        // comes here.
        if (inner.empty() || inner.find_first_of("{}") != std::string::npos) {
            break;
        }
        size_t start = 0;
        // Example: "{1.5, 2}" has inner "1.5, 2" and yields "1.5" and " 2"; "{1,2,3}" yields three
        // pieces and fails.
        for (size_t comma = inner.find(','); comma != std::string::npos; comma = inner.find(',', start)) {
            parts.push_back(inner.substr(start, comma - start));
            start = comma + 1;
        }
        parts.push_back(inner.substr(start));
        ok = parts.size() == 2 && !parts[0].empty() && !parts[1].empty();
    } while (false);

    if (!ok) {
        parts.clear();
    }
    return ok;
}

namespace {

float readNumber(const std::string& piece)
{
    return static_cast<float>(atofKeep7Decimals(piece.c_str()));
}

} // namespace

Vec2 pointFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts)) {
        return Vec2::Zero;
    }
    return Vec2(readNumber(parts[0]), readNumber(parts[1]));
}

Size sizeFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts)) {
        return Size::Zero;
    }
    return Size(readNumber(parts[0]), readNumber(parts[1]));
}

Rect rectFromString(const std::string& text)
{
    if (text.empty()) {
        return Rect::Zero;
    }
    const size_t left = text.find('{');
    // The closing brace of the whole form is the third one: one closes the
    // point, one the size, one the rectangle.
    size_t right = text.find('}');
    // With fewer than three closing braces right becomes npos and the text is refused.
    for (int i = 0; i < 2 && right != std::string::npos; ++i) {
        right = text.find('}', right + 1);
    }
    if (left == std::string::npos || right == std::string::npos || right < left) {
        return Rect::Zero;
    }
    const std::string content = text.substr(left + 1, right - left - 1);

    // Example: "{{1,2},{3,4}}" has content "{1,2},{3,4}"; the point closes at 4 and the comma at 5
    // splits it into "{1,2}" and "{3,4}".
    const size_t pointEnd = content.find('}');
    if (pointEnd == std::string::npos) {
        return Rect::Zero;
    }
    const size_t comma = content.find(',', pointEnd);
    if (comma == std::string::npos) {
        return Rect::Zero;
    }

    std::vector<std::string> pointParts;
    std::vector<std::string> sizeParts;
    if (!splitBracedPair(content.substr(0, comma), pointParts)
        || !splitBracedPair(content.substr(comma + 1), sizeParts)) {
        return Rect::Zero;
    }
    return Rect(
        readNumber(pointParts[0]), readNumber(pointParts[1]), readNumber(sizeParts[0]), readNumber(sizeParts[1]));
}

} // namespace calyx
