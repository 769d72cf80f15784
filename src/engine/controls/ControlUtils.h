#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

#include <string>

namespace calyx {
class Node;
class Sprite;
} // namespace calyx

namespace calyx::extension {

// Channels in 0..1; alpha is 1 in every colour the utilities answer.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
};

// h in degrees [0, 360); -1 (black) or NaN (a grey) mark an undefined hue.
// s and v in 0..1.
struct HSV {
    double h = 0;
    double s = 0;
    double v = 0;
};

// Helpers the controls share. All static; main thread only.
class ControlUtils {
public:
    // A sprite of the cached frame at the position and anchor, added to the
    // target; null (and a log line) when no frame of that name is cached.
    static Sprite* addSpriteToTarget(
        const std::string& spriteFrameName, Node* target, const Vec2& position, const Vec2& anchor);
    static HSV hsvFromRgb(RGBA value);
    static RGBA rgbFromHsv(HSV value);
    // The smallest rectangle holding both.
    static Rect rectUnion(const Rect& rect1, const Rect& rect2);
};

} // namespace calyx::extension
