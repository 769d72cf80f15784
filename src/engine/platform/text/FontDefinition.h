#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Types.h"

#include <climits>
#include <cmath>
#include <string>

namespace calyx {

// Horizontal placement of text lines inside their box.
enum class TextHAlignment : int { LEFT = 0, CENTER = 1, RIGHT = 2 };
// Vertical placement of a text block inside its box.
enum class TextVAlignment : int { TOP = 0, CENTER = 1, BOTTOM = 2 };

// Drop shadow of system-font text.
struct FontShadow {
    bool _shadowEnabled = false;
    // In pixels; positive height moves the shadow up.
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    // 0..1; the text-to-bitmap service does not read it.
    float _shadowOpacity = 0.0f;
};

// Outline of system-font text.
struct FontStroke {
    bool _strokeEnabled = false;
    Color3B _strokeColor { 0, 0, 0 };
    float _strokeSize = 0.0f;
};

// The style of a system-font text: which font, how big, how it sits in its box
// and how it is painted. A plain record shared by the text-to-bitmap service,
// textures made from text and the system-font labels.
struct FontDefinition {
    // A family name, or a font file name whose path and extension are ignored.
    std::string _fontName;
    // In points.
    int _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    // The text box; 0 x 0 is unbounded (one line per paragraph).
    Size _dimensions;
    Color3B _fontFillColor { 255, 255, 255 };
    FontShadow _shadow;
    FontStroke _stroke;
};

// A font size in points as the whole number a FontDefinition holds,
// truncated: NaN reads as 0 and sizes past the int range as its nearest end
// (sizes the text-to-bitmap service then refuses with a log line).
inline int fontSizeFromPoints(double points)
{
    if (std::isnan(points))
        return 0;
    if (points >= double(INT_MAX))
        return INT_MAX;
    if (points <= double(INT_MIN))
        return INT_MIN;
    return int(points);
}

} // namespace calyx
