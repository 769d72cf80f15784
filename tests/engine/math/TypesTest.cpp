/*
 * Checks how the colour types convert between float and byte channels, how the named colour
 * constants line up across the byte and float tables, and which factor pairs the BlendFunc
 * constants hold. The float-to-byte cases fix truncation, not rounding, and they fix how the
 * conversion clamps values outside the range, including infinities and NaN.
 */
#include "engine/math/Types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace calyx {
namespace {

TEST(ColorTest, FloatToByteTruncatesAndHoldsToTheByteRange)
{
    // 0.5 × 255 = 127.5 comes out as 127, so the conversion truncates rather than rounds to 128.
    EXPECT_EQ(Color4B(Color4F(1.0f, 0.5f, 0.0f, 1.0f)), Color4B(255, 127, 0, 255));
    // Converting the float Gray gives 165, one below the byte constant Color4B::Gray checked in
    // the next test.
    EXPECT_EQ(Color4B(Color4F::Gray), Color4B(165, 165, 165, 255));
    struct Case {
        float in;
        uint8_t out;
    };
    // 0.999 × 255 = 254.745 truncates to 254, and 1/255 scales back to exactly 1.
    const Case cases[] = {
        { 0.0f, 0 },
        { 0.999f, 254 },
        { 1.0f / 255.0f, 1 },
        { 0.2f, 51 },
        // Out of range and not a number: the nearest end rather than wrapped bits.
        { 1.01f, 255 },
        { 2.0f, 255 },
        { -0.01f, 0 },
        { -1000.0f, 0 },
        { 1e30f, 255 },
        { -INFINITY, 0 },
        { INFINITY, 255 },
        { NAN, 0 },
    };
    for (const Case& c : cases) {
        // Every channel gets the same input, but only the red and alpha channels are checked.
        const Color4B b(Color4F(c.in, c.in, c.in, c.in));
        EXPECT_EQ(b.r, c.out) << c.in;
        EXPECT_EQ(b.a, c.out) << c.in;
    }
}

TEST(ColorTest, ByteConversionsAndNamedColours)
{
    EXPECT_EQ(Color4B(Color3B(1, 2, 3)), Color4B(1, 2, 3, 255));
    EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3));
    EXPECT_EQ(Color3B(), Color3B::Black);
    EXPECT_EQ(Color4B(), Color4B(0, 0, 0, 0));

    EXPECT_EQ(Color3B::Orange, Color3B(255, 127, 0));
    EXPECT_EQ(Color4B::Gray, Color4B(166, 166, 166, 255));
    EXPECT_EQ(Color4B::Black, Color4B(0, 0, 0, 255));
    EXPECT_EQ(Color4F::Orange, Color4F(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(Color4F::Magenta, Color4F(1.0f, 0.0f, 1.0f, 1.0f));
    // The byte and float tables name the same colours.
    const Color3B bytes[] = { Color3B::White, Color3B::Yellow, Color3B::Green, Color3B::Blue, Color3B::Red,
        Color3B::Magenta, Color3B::Black };
    // The two tables pair up by index, so both must list their colours in the same order.
    const Color4F floats[] = { Color4F::White, Color4F::Yellow, Color4F::Green, Color4F::Blue, Color4F::Red,
        Color4F::Magenta, Color4F::Black };
    for (size_t i = 0; i < std::size(bytes); ++i) {
        EXPECT_EQ(Color4B(floats[i]), Color4B(bytes[i])) << i;
    }
}

TEST(BlendFuncTest, ConstantsAreTheGlFactors)
{
    EXPECT_EQ(BlendFunc::Disabled, (BlendFunc { 1, 0 }));
    EXPECT_EQ(BlendFunc::Premultiplied, (BlendFunc { 1, 0x0303 }));
    EXPECT_EQ(BlendFunc::NonPremultiplied, (BlendFunc { 0x0302, 0x0303 }));
    EXPECT_EQ(BlendFunc::Additive, (BlendFunc { 0x0302, 1 }));
    // A default-constructed BlendFunc equals Disabled, with source factor 1 and destination factor
    // 0.
    EXPECT_EQ(BlendFunc(), BlendFunc::Disabled);
}

} // namespace
} // namespace calyx
