/*
 * Helpers shared by the controls: a sprite made from a cached frame and placed on a target,
 * conversions between RGB and HSV with channels in 0..1, and the union of two rectangles.
 */
#include "engine/controls/ControlUtils.h"

#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"

#include <algorithm>
#include <cmath>

namespace calyx::extension {

Sprite* ControlUtils::addSpriteToTarget(
    const std::string& spriteFrameName, Node* target, const Vec2& position, const Vec2& anchor)
{
    // The cache is checked first, so a missing name yields a log line and null, and the target is
    // left untouched.
    if (SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName) == nullptr) {
        logMessage("ControlUtils: no sprite frame named \"%s\" is cached", spriteFrameName.c_str());
        return nullptr;
    }
    Sprite* sprite = Sprite::createWithSpriteFrameName(spriteFrameName);
    if (sprite == nullptr)
        return nullptr;
    sprite->setPosition(position);
    sprite->setAnchorPoint(anchor);
    target->addChild(sprite);
    return sprite;
}

HSV ControlUtils::hsvFromRgb(RGBA value)
{
    HSV out;
    const double max = std::max({ value.r, value.g, value.b });
    const double min = std::min({ value.r, value.g, value.b });
    out.v = max;
    // Black, or any maximum not above zero, gets hue -1 and saturation 0.
    if (!(max > 0.0)) {
        out.s = 0.0;
        out.h = -1.0;
        return out;
    }
    const double delta = max - min;
    // Example: RGB (1, 0.5, 0) has max 1 and delta 1. The red branch gives (0.5 - 0) / 1 = 0.5,
    // and times 60 that is 30 degrees, with s = 1 and v = 1.
    out.s = delta / max;
    // A grey gives 0 / 0: the NaN hue marks it.
    if (value.r >= max)
        out.h = (value.g - value.b) / delta;
    else if (value.g >= max)
        out.h = 2.0 + (value.b - value.r) / delta;
    else
        out.h = 4.0 + (value.r - value.g) / delta;
    // The branches give sectors of 60 degrees. Red-branch values of -1..1 become -60..60, and
    // negatives wrap, so -1 becomes 300.
    out.h *= 60.0;
    if (out.h < 0.0)
        out.h += 360.0;
    return out;
}

RGBA ControlUtils::rgbFromHsv(HSV value)
{
    RGBA out;
    out.a = 1.0;
    if (!(value.s > 0.0)) {
        const double grey = std::isnan(value.h) ? value.v : 0.0;
        out.r = out.g = out.b = grey;
        return out;
    }
    double hh = value.h;
    // A hue of 360 or NaN is read as 0.
    if (hh >= 360.0 || std::isnan(hh))
        hh = 0.0;
    hh /= 60.0;
    // i is the 60-degree sector and f how far into it. Hue 30 gives hh 0.5, i 0 and f 0.5; with s
    // 1 and v 1 that yields t 0.5 and p 0, so the result is (1, 0.5, 0).
    const long i = static_cast<long>(hh);
    const double f = hh - static_cast<double>(i);
    const double p = value.v * (1.0 - value.s);
    const double q = value.v * (1.0 - value.s * f);
    const double t = value.v * (1.0 - value.s * (1.0 - f));
    switch (i) {
    case 0:
        out.r = value.v, out.g = t, out.b = p;
        break;
    case 1:
        out.r = q, out.g = value.v, out.b = p;
        break;
    case 2:
        out.r = p, out.g = value.v, out.b = t;
        break;
    case 3:
        out.r = p, out.g = q, out.b = value.v;
        break;
    case 4:
        out.r = t, out.g = p, out.b = value.v;
        break;
    default:
        out.r = value.v, out.g = p, out.b = q;
        break;
    }
    return out;
}

// On each axis the union spans from the smaller origin to the larger far edge: (0, 0, 10, 10) and
// (5, 5, 10, 10) give (0, 0, 15, 15).
Rect ControlUtils::rectUnion(const Rect& rect1, const Rect& rect2)
{
    const float x = std::min(rect1.origin.x, rect2.origin.x);
    const float y = std::min(rect1.origin.y, rect2.origin.y);
    const float right = std::max(rect1.origin.x + rect1.size.width, rect2.origin.x + rect2.size.width);
    const float top = std::max(rect1.origin.y + rect1.size.height, rect2.origin.y + rect2.size.height);
    return Rect(x, y, right - x, top - y);
}

} // namespace calyx::extension
