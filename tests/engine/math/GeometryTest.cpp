/*
 * Pins down the small geometry types and their text parsers. Size equality rejects a difference of
 * FLT_EPSILON, and Size arithmetic works component by component. Rect containment and intersection
 * count touching edges and corners as hits. Points and sizes are read from "{x,y}" and rectangles
 * from "{{x,y},{w,h}}". Any malformed text yields zero rather than a partial value.
 */
#include "engine/math/Geometry.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace calyx {
namespace {

TEST(SizeTest, EqualsIsStrictAtFltEpsilonAndArithmeticIsComponentWise)
{
    EXPECT_TRUE(Size(1, 1).equals(Size(1 + FLT_EPSILON / 2, 1)));
    // A difference of exactly FLT_EPSILON in either component already counts as unequal.
    EXPECT_FALSE(Size(0, 0).equals(Size(FLT_EPSILON, 0)));
    EXPECT_FALSE(Size(0, 0).equals(Size(0, FLT_EPSILON)));
    EXPECT_TRUE((Size(1, 2) + Size(3, 4)).equals(Size(4, 6)));
    // Subtraction may give negative sizes; nothing is clamped.
    EXPECT_TRUE((Size(1, 2) - Size(3, 5)).equals(Size(-2, -3)));
    EXPECT_TRUE((Size(1, 2) * 2.5f).equals(Size(2.5f, 5)));
}

TEST(RectTest, EdgesAndCornersCountAsInside)
{
    // The rectangle spans x from 10 to 40 and y from 20 to 60.
    const Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.getMaxX(), 40.0f);
    EXPECT_EQ(r.getMaxY(), 60.0f);
    struct Case {
        Vec2 point;
        bool inside;
    };
    // Corners, edge points and the centre are all inside; a point 0.01 past any one edge is
    // outside.
    const Case cases[] = {
        { Vec2(10, 20), true },
        { Vec2(40, 60), true },
        { Vec2(10, 60), true },
        { Vec2(25, 20), true },
        { Vec2(40, 30), true },
        { Vec2(25, 40), true },
        { Vec2(9.99f, 30), false },
        { Vec2(40.01f, 30), false },
        { Vec2(25, 19.99f), false },
        { Vec2(25, 60.01f), false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.containsPoint(c.point), c.inside) << c.point.x << "," << c.point.y;
    }
}

TEST(RectTest, TouchingRectanglesIntersect)
{
    const Rect r(0, 0, 10, 10);
    struct Case {
        Rect other;
        bool intersects;
    };
    // Each false case is 0.01 past touching on one side, so the boundary is checked from all four
    // directions.
    const Case cases[] = {
        { Rect(10, 0, 5, 5), true }, // shares the right edge
        { Rect(-5, 10, 5, 5), true }, // shares only the top-left corner
        { Rect(2, 2, 1, 1), true }, // inside
        { Rect(-5, -5, 20, 20), true }, // around
        { Rect(10.01f, 0, 5, 5), false },
        { Rect(0, -5.01f, 5, 5), false },
        { Rect(-5.01f, 0, 5, 5), false },
        { Rect(0, 10.01f, 5, 5), false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.intersectsRect(c.other), c.intersects) << c.other.origin.x << "," << c.other.origin.y;
        // Both call orders are checked, so the test would catch a result that depends on which
        // rectangle is the receiver.
        EXPECT_EQ(c.other.intersectsRect(r), c.intersects);
    }
}

TEST(GeometryTextTest, PointsAndSizes)
{
    struct Case {
        const char* text;
        float x, y;
    };
    // Text around a single brace pair is ignored. A wrong number of values, an empty value, a
    // missing or doubled brace, or a bare pair without braces all give (0, 0).
    const Case cases[] = {
        { "{1,2}", 1, 2 },
        { "{ 1.5 , 2 }", 1.5f, 2 },
        { "{-3.25,4e2}", -3.25f, 400 },
        // Seven decimals are kept, the rest dropped before conversion.
        { "{0.123456789,0}", 0.1234567f, 0 },
        { "prefix {7,8} suffix", 7, 8 },
        { "{1,2,3}", 0, 0 },
        { "{1,}", 0, 0 },
        { "{,1}", 0, 0 },
        { "{}", 0, 0 },
        { "", 0, 0 },
        { "1,2", 0, 0 },
        { "{1,2", 0, 0 },
        { "}1,2{", 0, 0 },
        { "{{1,2}}", 0, 0 },
    };
    // Points and sizes go through the same text rules, so each case is checked against both
    // parsers.
    for (const Case& c : cases) {
        const Vec2 p = pointFromString(c.text);
        EXPECT_EQ(p.x, c.x) << c.text;
        EXPECT_EQ(p.y, c.y) << c.text;
        const Size s = sizeFromString(c.text);
        EXPECT_EQ(s.width, c.x) << c.text;
        EXPECT_EQ(s.height, c.y) << c.text;
    }
}

TEST(GeometryTextTest, SplitBracedPairKeepsSpacesAndEmptiesPartsOnFailure)
{
    std::vector<std::string> parts;
    // Pieces keep their surrounding spaces; trimming is left to the number conversion.
    ASSERT_TRUE(splitBracedPair("{ a ,b}", parts));
    EXPECT_EQ(parts, (std::vector<std::string> { " a ", "b" }));

    parts = { "stale" };
    // A failed split clears the vector, even when the caller filled it beforehand.
    EXPECT_FALSE(splitBracedPair("{1,2,3}", parts));
    EXPECT_TRUE(parts.empty());

    // What the caller held counts towards the two pieces.
    parts = { "held" };
    // Traced: "held" plus the pieces "1" and "2" makes three entries instead of two, so the call
    // fails and empties the vector.
    EXPECT_FALSE(splitBracedPair("{1,2}", parts));
    EXPECT_TRUE(parts.empty());
}

TEST(GeometryTextTest, Rectangles)
{
    struct Case {
        const char* text;
        Rect rect;
    };
    // Spaces may surround braces and commas. A wrong inner count, a missing comma between the
    // pairs, an unclosed brace or stray leading braces all yield Rect::Zero.
    const Case cases[] = {
        { "{{1,2},{3,4}}", Rect(1, 2, 3, 4) },
        { "{ {-1.5, 2} , { 30 , 40.25 } }", Rect(-1.5f, 2, 30, 40.25f) },
        { "{{1,2},{3}}", Rect::Zero },
        { "{1,2,3,4}", Rect::Zero },
        { "{{1,2}{3,4}}", Rect::Zero },
        { "{{1,2},{3,4}", Rect::Zero },
        { "{{1,2,5},{3,4}}", Rect::Zero },
        { "", Rect::Zero },
        { "}}}{{1,2},{3,4}}", Rect::Zero },
    };
    for (const Case& c : cases) {
        const Rect r = rectFromString(c.text);
        // The fields are compared one by one, so a failure shows which field is off.
        EXPECT_EQ(r.origin.x, c.rect.origin.x) << c.text;
        EXPECT_EQ(r.origin.y, c.rect.origin.y) << c.text;
        EXPECT_EQ(r.size.width, c.rect.size.width) << c.text;
        EXPECT_EQ(r.size.height, c.rect.size.height) << c.text;
    }
}

} // namespace
} // namespace calyx
