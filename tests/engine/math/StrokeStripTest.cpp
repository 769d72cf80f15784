#include "engine/math/StrokeStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace calyx {
namespace {

TEST(StrokeLineIntersect, AnswersThePlaceAlongTheFirstLine)
{
    struct Case {
        const char* name;
        Vec2 a, b, c, d;
        bool found;
        float t;
    };
    const Case cases[] = {
        { "crossing diagonals", Vec2(0, 0), Vec2(10, 10), Vec2(0, 10), Vec2(10, 0), true, 0.5f },
        { "beyond B", Vec2(0, 0), Vec2(2, 0), Vec2(6, -1), Vec2(6, 1), true, 3.0f },
        { "behind A", Vec2(4, 4), Vec2(4, 8), Vec2(3, 0), Vec2(5, 0), true, -1.0f },
        { "slanted first line", Vec2(1, 1), Vec2(4, 5), Vec2(0, 3), Vec2(10, 3), true, 0.5f },
        { "parallel", Vec2(0, 0), Vec2(10, 0), Vec2(0, 5), Vec2(10, 5), false, 0 },
        { "A equals B", Vec2(3, 3), Vec2(3, 3), Vec2(0, 0), Vec2(5, 5), false, 0 },
        { "C equals D", Vec2(0, 0), Vec2(1, 0), Vec2(2, 2), Vec2(2, 2), false, 0 },
        { "A and B apart by less than any length", Vec2(0, 0), Vec2(1e-40f, 0), Vec2(0, -1), Vec2(0, 1), false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float t = -42.0f;
        EXPECT_EQ(strokeLineIntersect(c.a, c.b, c.c, c.d, &t), c.found);
        if (c.found)
            EXPECT_NEAR(t, c.t, 1e-5f);
        else
            EXPECT_EQ(t, -42.0f);
    }
    EXPECT_TRUE(strokeLineIntersect(Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(1, 0), nullptr));
}

void expectVertex(const Vec2& actual, float x, float y, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
}

// True when the quad between pairs j and j + 1 does not fold over itself.
bool pairsAgree(const std::vector<Vec2>& v, size_t j)
{
    float t = 0.0f;
    return strokeLineIntersect(v[2 * j], v[2 * j + 3], v[2 * j + 1], v[2 * j + 2], &t) && t >= 0.0f && t <= 1.0f;
}

TEST(BuildStrokeStrip, StraightLineGivesPairsAcrossItOnTheSameSides)
{
    const Vec2 points[] = { Vec2(10, 20), Vec2(20, 20), Vec2(30, 20) };
    // The whole line at once (whose middle joint first comes out the other
    // way round), or point by point as a streak adds them.
    std::vector<Vec2> whole(6);
    buildStrokeStrip(points, 10, whole.data(), 0, 3);
    std::vector<Vec2> stepped(6);
    buildStrokeStrip(points, 10, stepped.data(), 0, 2);
    buildStrokeStrip(points, 10, stepped.data(), 2, 1);
    for (const std::vector<Vec2>* v : { &whole, &stepped }) {
        for (int i = 0; i < 3; ++i) {
            expectVertex((*v)[2 * i], points[i].x, 15, "right of the direction of travel");
            expectVertex((*v)[2 * i + 1], points[i].x, 25, "left");
        }
    }
}

TEST(BuildStrokeStrip, JointsBendOrFlipByTheirAngle)
{
    const float h = 5.0f * std::sqrt(0.5f);
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        // The middle point's pair, in either order.
        Vec2 sideA, sideB;
    };
    const Case cases[] = {
        // 90 degrees: the pair lies along the bisector.
        { "right angle", { Vec2(0, 0), Vec2(10, 0), Vec2(10, 10) }, Vec2(10 - h, h), Vec2(10 + h, -h) },
        // 45 degrees, below 70: the pair lies across the bisector.
        { "sharp", { Vec2(0, 0), Vec2(10, 0), Vec2(0, 10) }, Vec2(10 + 5 * 0.3826834f, 5 * 0.9238795f),
            Vec2(10 - 5 * 0.3826834f, -5 * 0.9238795f) },
        // Nearly straight (above 170): across the line joining the neighbours.
        { "shallow", { Vec2(0, 0), Vec2(10, 0.5f), Vec2(20, 0) }, Vec2(10, 5.5f), Vec2(10, -4.5f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec2> v(c.points.size() * 2);
        buildStrokeStrip(c.points.data(), 10, v.data(), 0, static_cast<unsigned int>(c.points.size()));
        const bool inOrder = std::fabs(v[2].x - c.sideA.x) < 1e-3f && std::fabs(v[2].y - c.sideA.y) < 1e-3f;
        expectVertex(v[inOrder ? 2 : 3], c.sideA.x, c.sideA.y, "one side");
        expectVertex(v[inOrder ? 3 : 2], c.sideB.x, c.sideB.y, "other side");
        for (size_t j = 0; j + 1 < c.points.size(); ++j)
            EXPECT_TRUE(pairsAgree(v, j)) << "segment " << j;
    }
}

TEST(BuildStrokeStrip, DegenerateInputLeavesFiniteVerticesOrNothing)
{
    // One point: nothing is written.
    const Vec2 single[] = { Vec2(3, 4) };
    Vec2 untouched[2] = { Vec2(-1, -1), Vec2(-1, -1) };
    buildStrokeStrip(single, 10, untouched, 0, 1);
    expectVertex(untouched[0], -1, -1, "single point");

    // Repeated points and a zero stroke: the vertices sit on the points.
    const Vec2 still[] = { Vec2(5, 5), Vec2(5, 5), Vec2(5, 5), Vec2(8, 5) };
    std::vector<Vec2> v(8);
    buildStrokeStrip(still, 10, v.data(), 0, 4);
    for (const Vec2& p : v)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    std::vector<Vec2> flat(8);
    buildStrokeStrip(still, 0, flat.data(), 0, 4);
    for (int i = 0; i < 8; ++i)
        expectVertex(flat[i], still[i / 2].x, still[i / 2].y, "zero stroke");

    // A U-turn: both directions are the same unit vector, whose product with
    // itself rounds to just above 1. The tip keeps the stroke's width.
    const Vec2 back[] = { Vec2(1.11000001f, 1.32999992f), Vec2(0, 0), Vec2(1.11000001f, 1.32999992f) };
    std::vector<Vec2> u(6);
    buildStrokeStrip(back, 4, u.data(), 0, 3);
    EXPECT_NEAR((u[2] - u[3]).length(), 4.0f, 1e-4f);
}

} // namespace
} // namespace calyx
