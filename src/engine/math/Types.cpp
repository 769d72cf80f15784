/*
 * Defines the shared empty string, the named colour and blend constants declared in the header,
 * and the conversions between the three colour types. Byte colours gain or lose alpha directly,
 * while float colours become bytes through a clamping helper that scales each component by 255.
 */
#include "engine/math/Types.h"

#include <cmath>

namespace calyx {

const std::string EmptyString;

// Each Color4B constant below is its Color3B twin with alpha 255, the same result Color4B(const
// Color3B&) gives.
const Color3B Color3B::White(255, 255, 255);
const Color3B Color3B::Yellow(255, 255, 0);
const Color3B Color3B::Green(0, 255, 0);
const Color3B Color3B::Blue(0, 0, 255);
const Color3B Color3B::Red(255, 0, 0);
const Color3B Color3B::Magenta(255, 0, 255);
const Color3B Color3B::Black(0, 0, 0);
const Color3B Color3B::Orange(255, 127, 0);
const Color3B Color3B::Gray(166, 166, 166);

const Color4B Color4B::White(255, 255, 255, 255);
const Color4B Color4B::Yellow(255, 255, 0, 255);
const Color4B Color4B::Green(0, 255, 0, 255);
const Color4B Color4B::Blue(0, 0, 255, 255);
const Color4B Color4B::Red(255, 0, 0, 255);
const Color4B Color4B::Magenta(255, 0, 255, 255);
const Color4B Color4B::Black(0, 0, 0, 255);
const Color4B Color4B::Orange(255, 127, 0, 255);
const Color4B Color4B::Gray(166, 166, 166, 255);

const Color4F Color4F::White(1.0f, 1.0f, 1.0f, 1.0f);
const Color4F Color4F::Yellow(1.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::Green(0.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::Blue(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::Red(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::Magenta(1.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::Black(0.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::Orange(1.0f, 0.5f, 0.0f, 1.0f);
const Color4F Color4F::Gray(0.65f, 0.65f, 0.65f, 1.0f);

const BlendFunc BlendFunc::Disabled { 1, 0 };
const BlendFunc BlendFunc::Premultiplied { 1, 771 };
const BlendFunc BlendFunc::NonPremultiplied { 770, 771 };
const BlendFunc BlendFunc::Additive { 770, 1 };

Color3B::Color3B(const Color4B& color)
    : r(color.r)
    , g(color.g)
    , b(color.b)
{
}

Color4B::Color4B(const Color3B& color)
    : r(color.r)
    , g(color.g)
    , b(color.b)
    , a(255)
{
}

namespace {

// Values beyond the byte range used to wrap through the low 8 bits of the
// truncated integer (1.01 became 1, -0.01 became 254); they now stop at the
// nearest end, which leaves every in-range result as it was.
uint8_t toByte(float component)
{
    // The product is taken in double, where a float times 255 is exact, so truncation sees the
    // true value: 0.5 gives 127.5 and then 127, matching Color4F::Orange against Color4B::Orange.
    const double scaled = static_cast<double>(component) * 255.0;
    // Written as not-greater so that NaN, which fails every comparison, lands here along with zero
    // and negatives.
    if (!(scaled > 0.0)) {
        return 0;
    }
    if (scaled >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

} // namespace

Color4B::Color4B(const Color4F& color)
    : r(toByte(color.r))
    , g(toByte(color.g))
    , b(toByte(color.b))
    , a(toByte(color.a))
{
}

} // namespace calyx
