/*
 * Checks how DrawNode turns each draw call into triangle, line and point vertices, and how those
 * buffers render. It covers vertex counts per shape, the handling of empty, null and out-of-range
 * input, buffer capacity growth, and pixel readbacks after renderFrame. It also covers batches per
 * frame, redrawing after changes and clear, a node built without init, and the reference the
 * DrawingPrimitives helpers hold on their program. The fixture provides a scene, renderFrame and
 * pixelNear, and colourNear widens pixelNear to a small square of pixels.
 */
#include "engine/scene/DrawNode.h"

#include "engine/actions/ActionCatmullRom.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/DrawingPrimitives.h"

#include "DrawTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace calyx {
namespace {
namespace drawnode_test {

// Opaque primaries and white; the pixel checks expect them back as 0–255 channels, kRed as (255,
// 0, 0).
const Color4F kRed(1, 0, 0, 1);
const Color4F kGreen(0, 1, 0, 1);
const Color4F kBlue(0, 0, 1, 1);
const Color4F kWhite(1, 1, 1, 1);

// Field order matters: the brace initialisers in the case tables are read as triangles, points,
// lines.
struct Counts {
    int triangles;
    int points;
    int lines;
};

// Reads the three vertex counters in one call so a case compares all buffers at once.
Counts counts(const DrawNode* node)
{
    return { node->getTriangleVertexCount(), node->getPointVertexCount(), node->getLineVertexCount() };
}

class DrawNodeTest : public test::DrawFixture {
protected:
    // Only nodes attached to the scene are drawn by renderFrame; the count-only tests use bare
    // DrawNode::create because they never render.
    DrawNode* addNode()
    {
        DrawNode* node = DrawNode::create();
        scene->addChild(node);
        return node;
    }

    // True when some pixel within `radius` of (x, y) is about the colour.
    bool colourNear(float x, float y, int r, int g, int b, int radius = 1) const
    {
        // Rounds to the nearest pixel before scanning, so a curve point such as (58.75, 32.5) is
        // searched around (59, 33), since std::lround rounds halves away from zero.
        const int cx = static_cast<int>(std::lround(x));
        const int cy = static_cast<int>(std::lround(y));
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                // Scans a (2·radius+1)² square, 3 × 3 by default, with a per-channel tolerance of
                // 8, so a thin line slightly off the exact pixel still counts.
                if (pixelNear(cx + dx, cy + dy, r, g, b, 8))
                    return true;
            }
        }
        return false;
    }
};

// Pins the vertices each shape appends to each buffer, then checks where the solid rectangle's
// fill corners land.
TEST_F(DrawNodeTest, ShapesAppendTheirVertexCounts)
{
    const Vec2 square[] = { Vec2(10, 10), Vec2(30, 10), Vec2(30, 30), Vec2(10, 30) };
    // The same four corners as a PointArray feed the spline cases.
    PointArray* spline = PointArray::create(4);
    for (const Vec2& p : square)
        spline->appendPoint(p);

    struct Case {
        const char* name;
        std::function<void(DrawNode*)> draw;
        Counts expected;
    };
    // Lines cost two vertices per segment: the open poly of 4 points has 3 edges (6), closed has 4
    // (8), a closed poly of one point gives 2, the quad bezier's 10 segments give 20, the cubic's
    // 7 give 14, and 8 spline segments give 16. The circle drawn with a line to the centre appends
    // 2 more than without. Among filled shapes, a triangle is 3 vertices and a dot or filled rect
    // is 6, two triangles; a 4-point polygon expects 30 with or without a border.
    const Case cases[] = {
        { "poly open", [&](DrawNode* n) { n->drawPoly(square, 4, false, kRed); }, { 0, 0, 6 } },
        { "poly closed", [&](DrawNode* n) { n->drawPoly(square, 4, true, kRed); }, { 0, 0, 8 } },
        { "poly of one point", [&](DrawNode* n) { n->drawPoly(square, 1, true, kRed); }, { 0, 0, 2 } },
        { "circle to centre", [&](DrawNode* n) { n->drawCircle(Vec2(40, 30), 10, 0, 10, true, kRed); }, { 0, 0, 24 } },
        { "circle", [&](DrawNode* n) { n->drawCircle(Vec2(40, 30), 10, 0, 10, false, 2, 1, kRed); }, { 0, 0, 22 } },
        { "rect outline", [&](DrawNode* n) { n->drawRect(Vec2(1, 1), Vec2(5, 5), kRed); }, { 0, 0, 8 } },
        { "line", [&](DrawNode* n) { n->drawLine(Vec2(1, 1), Vec2(5, 5), kRed); }, { 0, 0, 2 } },
        { "quad bezier", [&](DrawNode* n) { n->drawQuadBezier(Vec2(0, 0), Vec2(5, 9), Vec2(9, 0), 10, kRed); },
            { 0, 0, 20 } },
        { "cubic bezier",
            [&](DrawNode* n) { n->drawCubicBezier(Vec2(0, 0), Vec2(3, 9), Vec2(6, 9), Vec2(9, 0), 7, kRed); },
            { 0, 0, 14 } },
        { "cardinal spline", [&](DrawNode* n) { n->drawCardinalSpline(spline, 0.2f, 8, kRed); }, { 0, 0, 16 } },
        { "catmull-rom", [&](DrawNode* n) { n->drawCatmullRom(spline, 8, kRed); }, { 0, 0, 16 } },
        { "polygon without border", [&](DrawNode* n) { n->drawPolygon(square, 4, kRed, 0, kBlue); }, { 30, 0, 0 } },
        { "polygon with border", [&](DrawNode* n) { n->drawPolygon(square, 4, kRed, 1, kBlue); }, { 30, 0, 0 } },
        { "polygon of two points", [&](DrawNode* n) { n->drawPolygon(square, 2, kRed, 1, kBlue); }, { 12, 0, 0 } },
        { "solid rect", [&](DrawNode* n) { n->drawSolidRect(Vec2(0, 0), Vec2(10, 5), kRed); }, { 30, 0, 0 } },
        { "solid circle", [&](DrawNode* n) { n->drawSolidCircle(Vec2(9, 9), 5, 0, 8, kRed); }, { 66, 0, 0 } },
        { "dot", [&](DrawNode* n) { n->drawDot(Vec2(9, 9), 5, kRed); }, { 6, 0, 0 } },
        { "filled rect", [&](DrawNode* n) { n->drawRect(square[0], square[1], square[2], square[3], kRed); },
            { 6, 0, 0 } },
        { "segment", [&](DrawNode* n) { n->drawSegment(Vec2(0, 0), Vec2(10, 0), 2, kRed); }, { 18, 0, 0 } },
        { "triangle", [&](DrawNode* n) { n->drawTriangle(square[0], square[1], square[2], kRed); }, { 3, 0, 0 } },
        { "points", [&](DrawNode* n) { n->drawPoints(square, 4, kRed); }, { 0, 4, 0 } },
        { "point", [&](DrawNode* n) { n->drawPoint(square[0], 3, kRed); }, { 0, 1, 0 } },
    };
    // Each case gets a fresh node so counts never accumulate across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawNode* node = DrawNode::create();
        c.draw(node);
        const Counts got = counts(node);
        EXPECT_EQ(got.triangles, c.expected.triangles);
        EXPECT_EQ(got.points, c.expected.points);
        EXPECT_EQ(got.lines, c.expected.lines);
    }

    // The rectangle's fill is a fan over the corners in this order.
    DrawNode* node = DrawNode::create();
    node->drawSolidRect(Vec2(0, 0), Vec2(10, 5), kRed);
    // Only the first six of the rectangle's 30 triangle vertices are checked; they are the two
    // fill triangles.
    const ShapeVertex* fill = node->getTriangleBuffer();
    const float expected[6][2] = { { 0, 0 }, { 10, 0 }, { 10, 5 }, { 0, 0 }, { 10, 5 }, { 0, 5 } };
    // Each expected corner is compared with tolerance 0.51: an inset of 0.5 along a 45° bisector
    // moves each coordinate by about 0.35, which stays inside that bound.
    for (int i = 0; i < 6; ++i) {
        // Without a border the fill is inset by half a point along the corner bisector.
        EXPECT_NEAR(fill[i].position.x, expected[i][0], 0.51f) << i;
        EXPECT_NEAR(fill[i].position.y, expected[i][1], 0.51f) << i;
    }
}

// Counts of zero, one, negative or 0xFFFFFFFF, null arrays and zero segments must append no vertex
// and leave every buffer at its initial capacity.
TEST_F(DrawNodeTest, InputsBelowTheLimitsAppendNothing)
{
    const Vec2 points[] = { Vec2(1, 1), Vec2(5, 1), Vec2(5, 5) };
    // An empty array and a one-point array probe the spline limits.
    PointArray* empty = PointArray::create(0);
    PointArray* one = PointArray::create(1);
    one->appendPoint(Vec2(3, 3));

    struct Case {
        const char* name;
        std::function<void(DrawNode*)> draw;
    };
    const Case cases[] = {
        { "polygon of 0", [&](DrawNode* n) { n->drawPolygon(points, 0, kRed, 1, kBlue); } },
        { "polygon of 1", [&](DrawNode* n) { n->drawPolygon(points, 1, kRed, 1, kBlue); } },
        { "polygon of -5", [&](DrawNode* n) { n->drawPolygon(points, -5, kRed, 1, kBlue); } },
        { "polygon of null", [&](DrawNode* n) { n->drawPolygon(nullptr, 3, kRed, 1, kBlue); } },
        { "solid poly of 1", [&](DrawNode* n) { n->drawSolidPoly(points, 1, kRed); } },
        { "solid poly of 2^32-1", [&](DrawNode* n) { n->drawSolidPoly(points, 0xFFFFFFFFu, kRed); } },
        { "poly of 0", [&](DrawNode* n) { n->drawPoly(points, 0, true, kRed); } },
        { "poly of null", [&](DrawNode* n) { n->drawPoly(nullptr, 3, true, kRed); } },
        { "huge poly", [&](DrawNode* n) { n->drawPoly(points, 0xFFFFFFFFu, true, kRed); } },
        { "solid circle of 1", [&](DrawNode* n) { n->drawSolidCircle(Vec2(5, 5), 3, 0, 1, kRed); } },
        { "solid circle of 0", [&](DrawNode* n) { n->drawSolidCircle(Vec2(5, 5), 3, 0, 0, kRed); } },
        { "circle of 0", [&](DrawNode* n) { n->drawCircle(Vec2(5, 5), 3, 0, 0, true, kRed); } },
        { "huge circle", [&](DrawNode* n) { n->drawCircle(Vec2(5, 5), 3, 0, 0xFFFFFFFFu, true, kRed); } },
        { "quad bezier of 0", [&](DrawNode* n) { n->drawQuadBezier(points[0], points[1], points[2], 0, kRed); } },
        { "cubic bezier of 0",
            [&](DrawNode* n) { n->drawCubicBezier(points[0], points[1], points[2], points[0], 0, kRed); } },
        { "empty spline", [&](DrawNode* n) { n->drawCardinalSpline(empty, 0.5f, 10, kRed); } },
        { "null spline", [&](DrawNode* n) { n->drawCatmullRom(nullptr, 10, kRed); } },
        { "spline of 0 segments", [&](DrawNode* n) { n->drawCardinalSpline(one, 0.5f, 0, kRed); } },
        { "huge point count", [&](DrawNode* n) { n->drawPoints(points, 0xFFFFFFFFu, kRed); } },
        { "null points", [&](DrawNode* n) { n->drawPoints(nullptr, 3, kRed); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawNode* node = DrawNode::create();
        c.draw(node);
        const Counts got = counts(node);
        EXPECT_EQ(got.triangles, 0);
        EXPECT_EQ(got.points, 0);
        EXPECT_EQ(got.lines, 0);
        // Unchanged capacities show the huge counts were refused before any buffer growth, not
        // just left unwritten.
        EXPECT_EQ(node->getTriangleCapacity(), DrawNode::kInitialTriangleVertices);
        EXPECT_EQ(node->getLineCapacity(), DrawNode::kInitialLineVertices);
        EXPECT_EQ(node->getPointCapacity(), DrawNode::kInitialPointVertices);
    }

    // A spline of one point is a curve that stays on it.
    DrawNode* node = DrawNode::create();
    // Unlike zero segments, one point with 4 segments is accepted and yields 8 line vertices, all
    // on the knot (3, 3).
    node->drawCatmullRom(one, 4, kRed);
    ASSERT_EQ(node->getLineVertexCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(node->getLineBuffer()[i].position.x, 3.0f);
        EXPECT_FLOAT_EQ(node->getLineBuffer()[i].position.y, 3.0f);
    }
}

// Checks when the triangle buffer grows, by how much, and that clear keeps the storage.
TEST_F(DrawNodeTest, BuffersGrowGeometrically)
{
    DrawNode* node = DrawNode::create();
    // 170 triangles of 3 vertices give 510 vertices.
    for (int i = 0; i < 170; ++i)
        node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), kRed);
    EXPECT_EQ(node->getTriangleVertexCount(), 510);
    node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), kRed);
    // The 171st triangle raises the count to 513, and the capacity expected afterwards is 1024.
    EXPECT_EQ(node->getTriangleCapacity(), 1024);
    EXPECT_EQ(node->getTriangleVertexCount(), 513);

    std::vector<Vec2> polygon;
    for (int i = 0; i < 100; ++i) {
        // 6.2831855f is 2π as a float, so the 100 vertices lie evenly on a circle of radius 20
        // around (40, 30).
        const float angle = 6.2831855f * static_cast<float>(i) / 100.0f;
        polygon.emplace_back(40 + 20 * std::cos(angle), 30 + 20 * std::sin(angle));
    }
    DrawNode* big = DrawNode::create();
    big->drawPolygon(polygon.data(), 100, kRed, 0, Color4F());
    // One large append of 894 vertices expects capacity 1406, unlike the 1024 reached through many
    // small appends.
    EXPECT_EQ(big->getTriangleVertexCount(), 894);
    EXPECT_EQ(big->getTriangleCapacity(), 1406);

    // Capacity stays through clear.
    big->clear();
    // clear only resets the count; the next draws reuse the 1406 vertices already allocated.
    EXPECT_EQ(big->getTriangleVertexCount(), 0);
    EXPECT_EQ(big->getTriangleCapacity(), 1406);
}

// Renders every filled shape into one frame and samples pixels just inside and just outside each
// edge.
TEST_F(DrawNodeTest, FilledShapesByPixels)
{
    DrawNode* node = addNode();
    // Dot: a disc, not its bounding square.
    node->drawDot(Vec2(15, 15), 8, kRed);
    // Segment with rounded ends from (30, 15) to (60, 15), radius 5.
    node->drawSegment(Vec2(30, 15), Vec2(60, 15), 5, kGreen);
    // Triangle.
    node->drawTriangle(Vec2(70, 5), Vec2(90, 5), Vec2(70, 25), kBlue);
    // Square with a red border 2 wide over a white fill.
    const Vec2 square[] = { Vec2(10, 35), Vec2(40, 35), Vec2(40, 60), Vec2(10, 60) };
    // The 2-wide border is sampled on both vertical edges, x = 10 and x = 40, and must be gone by
    // x = 43.
    node->drawPolygon(square, 4, kWhite, 2, kRed);
    // Borderless polygon.
    node->drawSolidCircle(Vec2(70, 47), 10, 0, 32, kGreen);
    renderFrame();

    struct Sample {
        const char* what;
        int x, y;
        int r, g, b;
    };
    // Worked distances: the dot point (15, 21) is 6 from the centre and the corner (8, 8) about
    // 9.9, against radius 8. For the segment of radius 5, y = 19 is 4 off the axis and y = 21 is
    // 6. (26, 15) is 4 before the start, while (25, 10) is about 7.1 from (30, 15) and (64, 19)
    // about 5.7 from (60, 15). The hypotenuse is x + y = 95, and (86, 21) sums to 107. The circle
    // points (78, 47) and (78, 55) are 8 and about 11.3 from the centre.
    const Sample samples[] = {
        { "dot centre", 15, 15, 255, 0, 0 },
        { "dot edge inside", 15, 21, 255, 0, 0 },
        { "dot square corner", 8, 8, 0, 0, 0 },
        { "segment middle", 45, 15, 0, 255, 0 },
        { "segment band top", 45, 19, 0, 255, 0 },
        { "segment beyond band", 45, 21, 0, 0, 0 },
        { "segment round start", 26, 15, 0, 255, 0 },
        { "segment round end", 64, 15, 0, 255, 0 },
        { "segment cap corner", 25, 10, 0, 0, 0 },
        { "segment cap corner end", 64, 19, 0, 0, 0 },
        { "triangle inside", 74, 9, 0, 0, 255 },
        { "triangle outside hypotenuse", 86, 21, 0, 0, 0 },
        { "polygon fill", 25, 47, 255, 255, 255 },
        { "polygon border", 10, 47, 255, 0, 0 },
        { "polygon border outside", 40, 47, 255, 0, 0 },
        { "polygon beyond border", 43, 47, 0, 0, 0 },
        { "solid circle centre", 70, 47, 0, 255, 0 },
        { "solid circle edge", 78, 47, 0, 255, 0 },
        { "solid circle outside", 78, 55, 0, 0, 0 },
    };
    for (const Sample& s : samples)
        EXPECT_TRUE(pixelNear(s.x, s.y, s.r, s.g, s.b, 8)) << s.what;
    // Every shape here goes to the triangle buffer, so the frame issues a single batch.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
}

// Renders curves, a spline and two points, then checks pixels at computed curve positions and the
// shared point size.
TEST_F(DrawNodeTest, LinesCurvesAndPointsByPixels)
{
    DrawNode* node = addNode();
    const Vec2 o(5, 5), q(25, 55), d(45, 5);
    // At t = 0.5 the quadratic is 0.25·(5, 5) + 0.5·(25, 55) + 0.25·(45, 5) = (25, 30), the point
    // sampled below.
    node->drawQuadBezier(o, q, d, 40, kRed);
    const Vec2 c1(50, 5), c2(60, 60), c3(90, 5);
    node->drawCubicBezier(Vec2(50, 60), c1, c2, c3, 40, kGreen);
    PointArray* through = PointArray::create(4);
    const Vec2 knots[] = { Vec2(10, 40), Vec2(30, 55), Vec2(50, 40), Vec2(70, 58) };
    for (const Vec2& k : knots)
        through->appendPoint(k);
    // The spline has 60 segments through four knots; only the inner two, (30, 55) and (50, 40),
    // are sampled.
    node->drawCatmullRom(through, 60, kBlue);
    node->drawPoint(Vec2(88, 50), 3.7f, kRed);
    node->drawPoint(Vec2(88, 40), 5, kGreen);
    renderFrame();
    // Two batches: one for the line buffer, one for the point buffer, with no triangles drawn.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 2);

    // The quadratic curve at t = 0.5 and an off-curve point below it.
    EXPECT_TRUE(colourNear(25, 30, 255, 0, 0));
    // (25, 20) lies 10 below the curve's value at x = 25, so it must stay black.
    EXPECT_TRUE(pixelNear(25, 20, 0, 0, 0));
    // The cubic at t = 0.5: 0.125 (50, 60) + 0.375 (50, 5) + 0.375 (60, 60) + 0.125 (90, 5).
    EXPECT_TRUE(colourNear(58.75f, 32.5f, 0, 255, 0));
    // The spline passes through its inner control points.
    EXPECT_TRUE(colourNear(30, 55, 0, 0, 255));
    EXPECT_TRUE(colourNear(50, 40, 0, 0, 255));
    // Both points green and five pixels wide: the last point call decides.
    EXPECT_EQ(node->getPointSize(), 5);
    EXPECT_TRUE(pixelNear(88, 50, 0, 255, 0, 8));
    // With size 5, (86, 48) is 2 off on both axes and inside the square; (84, 50) is 4 off and
    // outside.
    EXPECT_TRUE(pixelNear(86, 48, 0, 255, 0, 8));
    EXPECT_TRUE(pixelNear(86, 38, 0, 255, 0, 8));
    EXPECT_TRUE(pixelNear(84, 50, 0, 0, 0, 8));
}

// Shows that draws after a rendered frame appear in the next one, that translucent colours blend
// premultiplied, and that clear removes everything.
TEST_F(DrawNodeTest, ChangesReachTheNextFrameAndClearQueuesNothing)
{
    DrawNode* node = addNode();
    node->drawDot(Vec2(20, 20), 6, kRed);
    renderFrame();
    EXPECT_TRUE(pixelNear(20, 20, 255, 0, 0));

    // Shapes added after a frame, one per buffer.
    node->drawDot(Vec2(60, 20), 6, kGreen);
    node->drawLine(Vec2(10, 50), Vec2(80, 50), kBlue);
    node->drawPoint(Vec2(50, 35), 4, kWhite);
    renderFrame();
    // One batch per non-empty buffer: triangles, lines and points.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 3);
    EXPECT_TRUE(pixelNear(60, 20, 0, 255, 0));
    EXPECT_TRUE(colourNear(45, 50, 0, 0, 255));
    EXPECT_TRUE(pixelNear(50, 35, 255, 255, 255));

    // Semi-transparent colours blend premultiplied over what is there.
    node->drawDot(Vec2(20, 20), 3, Color4F(0, 0, 1, 0.5f));
    renderFrame();
    // Premultiplied blue at alpha 0.5 over red: red 255 × (1 − 0.5) ≈ 127 and blue 0.5 × 255 ≈
    // 127, hence (127, 0, 127) with tolerance 4.
    EXPECT_TRUE(pixelNear(20, 20, 127, 0, 127, 4));

    node->clear();
    renderFrame();
    // With every buffer empty nothing is queued, and the old dot is gone because each frame starts
    // from black.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    EXPECT_TRUE(pixelNear(20, 20, 0, 0, 0));

    node->drawSegment(Vec2(10, 10), Vec2(30, 10), 3, kGreen);
    renderFrame();
    // The first draw after clear queues one batch again, and the green dot from before clear does
    // not return.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    EXPECT_TRUE(pixelNear(20, 10, 0, 255, 0));
    EXPECT_TRUE(pixelNear(60, 20, 0, 0, 0));
}

// A node built with the plain constructor keeps its appended vertices but renders nothing until
// init, and its draw steps must return when called directly.
TEST_F(DrawNodeTest, ANodeMadeWithoutInitDrawsOnlyOnceInitialised)
{
    // What script `new` makes: the defaults, no buffer objects.
    auto* node = new DrawNode();
    // autorelease balances the new, so the scene becomes the lasting owner.
    node->autorelease();
    scene->addChild(node);
    node->drawDot(Vec2(20, 20), 6, kRed);
    node->drawLine(Vec2(10, 50), Vec2(80, 50), kBlue);
    node->drawPoint(Vec2(50, 35), 4, kWhite);
    renderFrame();
    // The shapes were appended, yet no batch is issued before init.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    EXPECT_TRUE(pixelNear(20, 20, 0, 0, 0));
    // Scripts reach the draw steps directly: without buffer objects the
    // attribute pointers would read client memory at small addresses.
    node->onDraw(Mat4::Identity, 0);
    node->onDrawGLLine(Mat4::Identity, 0);
    node->onDrawGLPoint(Mat4::Identity, 0);

    // init must keep the vertices queued earlier: the dot and line drawn before it appear in the
    // next frame.
    ASSERT_TRUE(node->init());
    renderFrame();
    EXPECT_TRUE(pixelNear(20, 20, 255, 0, 0));
    EXPECT_TRUE(colourNear(45, 50, 0, 0, 255));
}

// setDrawingPrimitivesProgram retains the program exactly once and releaseDrawingPrimitives gives
// that reference back.
TEST_F(DrawNodeTest, DrawingPrimitivesReleaseTheirProgram)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(program, nullptr);
    // Baseline count, so the test does not depend on how many other holders the cache's program
    // has.
    const unsigned int references = program->getReferenceCount();
    EXPECT_EQ(getDrawingPrimitivesColor(), Color4F(1, 1, 1, 1));
    setDrawingPrimitivesProgram(program);
    EXPECT_TRUE(isDrawingPrimitivesInitialized());
    EXPECT_EQ(program->getReferenceCount(), references + 1);
    releaseDrawingPrimitives();
    EXPECT_FALSE(isDrawingPrimitivesInitialized());
    EXPECT_EQ(getDrawingPrimitivesProgram(), nullptr);
    EXPECT_EQ(program->getReferenceCount(), references);
    // A second release on the already released state is exercised; the test only requires that it
    // returns.
    releaseDrawingPrimitives();
}

} // namespace drawnode_test
} // namespace
} // namespace calyx
