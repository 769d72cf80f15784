/*
 * Checks the vertices that grid effects produce on a 4 x 3 grid over the 160 x 120 window. A table
 * of effects is compared point by point against closed-form formulas at several progress values.
 * Further tests cover single effects: Liquid on a grid with no inner points, the per-position
 * lens, the flips, the page turn and the shaking effects' use of the C random generator. Each
 * table entry pairs a factory for a fresh action with a lambda that maps a point's source
 * position, grid index and progress to its expected vertex.
 */
#include "engine/actions/ActionGrid3D.h"

#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// A 4 x 3 grid over the 160 x 120 window: point (i, j) starts at (40i, 40j, 0).
using GridEffects = GridFixture;

// The expected formulas work in double and are cast to float at the end, so they stay within the
// 2e-3 tolerance of the engine's floats.
constexpr double kPi = 3.14159265358979;

Vec3 sourcePoint(int i, int j)
{
    // The step is 160 / 4 = 40 across and 120 / 3 = 40 up.
    return Vec3(40.0f * i, 40.0f * j, 0.0f);
}

struct EffectCase {
    const char* name;
    std::function<Grid3DAction*()> make;
    // The expected vertex of a point at progress t, from its source position.
    std::function<Vec3(Vec3 v, int i, int j, double t)> expected;
};

TEST_F(GridEffects, EveryPointFollowsItsEffectsFormulaAtAnyProgress)
{
    // Two waves, each a full 2π per unit of t, give 4π. At t = 0.3 the phase is 1.2π.
    const double phase2 = 2 * kPi * 2; // per unit of t, for two waves
    const Vec2 centre(80, 60);
    const std::vector<EffectCase> cases = {
        { "Waves3D", [] { return Waves3D::create(1.0f, Size(4, 3), 2, 5.0f); },
            [&](Vec3 v, int, int, double t) {
                // Example: point (1, 1) at (40, 40) at t = 0 gives z = sin(0.8) · 5 ≈ 3.587.
                v.z += static_cast<float>(std::sin(phase2 * t + (v.x + v.y) * 0.01) * 5);
                return v;
            } },
        { "Waves3D at half rate",
            [] {
                Waves3D* action = Waves3D::create(1.0f, Size(4, 3), 2, 5.0f);
                // A rate of 0.5 halves the amplitude of 5, hence 2.5 below.
                action->setAmplitudeRate(0.5f);
                return action;
            },
            [&](Vec3 v, int, int, double t) {
                v.z += static_cast<float>(std::sin(phase2 * t + (v.x + v.y) * 0.01) * 2.5);
                return v;
            } },
        { "Ripple3D", [&] { return Ripple3D::create(1.0f, Size(4, 3), centre, 70.0f, 2, 6.0f); },
            [&](Vec3 v, int, int, double t) {
                // Distance from the centre (80, 60). Point (0, 0) is 100 away and stays. Point (2,
                // 1) at (80, 40) is 20 away, so its factor is (50 / 70)² ≈ 0.51 and its phase
                // gains 5.
                const double d = std::hypot(80.0 - v.x, 60.0 - v.y);
                if (d < 70) // beyond the radius a point stays
                    v.z += static_cast<float>(std::pow((70 - d) / 70, 2) * std::sin(phase2 * t + (70 - d) * 0.1) * 6);
                return v;
            } },
        { "Liquid", [] { return Liquid::create(1.0f, Size(4, 3), 2, 4.0f); },
            [&](Vec3 v, int i, int j, double t) {
                // Only the inner points, i from 1 to 3 and j from 1 to 2, move.
                if (i == 0 || j == 0 || i == 4 || j == 3) // the border stays
                    return v;
                const Vec3 s = v;
                // Both new coordinates come from the source point s, so y does not see the new x,
                // unlike "Waves, both ways".
                v.x = static_cast<float>(s.x + std::sin(phase2 * t + s.x * 0.01) * 4);
                v.y = static_cast<float>(s.y + std::sin(phase2 * t + s.y * 0.01) * 4);
                return v;
            } },
        { "Waves, vertical", [] { return Waves::create(1.0f, Size(4, 3), 2, 4.0f, false, true); },
            [&](Vec3 v, int, int, double t) {
                // Vertical waves shift x by an amount that depends on y alone.
                v.x += static_cast<float>(std::sin(phase2 * t + v.y * 0.01) * 4);
                return v;
            } },
        { "Waves, both ways", [] { return Waves::create(1.0f, Size(4, 3), 2, 4.0f, true, true); },
            [&](Vec3 v, int, int, double t) {
                v.x += static_cast<float>(std::sin(phase2 * t + v.y * 0.01) * 4);
                v.y += static_cast<float>(std::sin(phase2 * t + v.x * 0.01) * 4); // from the new x
                return v;
            } },
        { "Twirl", [&] { return Twirl::create(1.0f, Size(4, 3), centre, 1, 3.0f); },
            [&](Vec3 v, int i, int j, double t) {
                // r is measured in grid units from the grid's middle (2, 1.5), not in points.
                const double r = std::hypot(i - 2.0, j - 1.5);
                // At t = 0 and t = 1 the cosine is cos(π/2) or cos(5π/2), both about 0, so the
                // points barely turn.
                const double a = 0.3 * r * std::cos(kPi / 2 + 2 * kPi * t);
                const double x = v.x - 80.0, y = v.y - 60.0;
                // Turns the point about the centre (80, 60) by the angle a.
                v.x = static_cast<float>(80 + std::sin(a) * y + std::cos(a) * x);
                v.y = static_cast<float>(60 + std::cos(a) * y - std::sin(a) * x);
                return v;
            } },
    };
    for (const EffectCase& c : cases) {
        // The start, a middle point and the end of each effect.
        for (double t : { 0.0, 0.3, 1.0 }) {
            SCOPED_TRACE(std::string(c.name) + " at t = " + std::to_string(t));
            run(c.make(), static_cast<float>(t));
            for (int i = 0; i <= 4; ++i) {
                for (int j = 0; j <= 3; ++j) {
                    // ASSERT stops a case at its first wrong point instead of reporting all 20.
                    ASSERT_TRUE(near(grid3D()->vertexAt(Vec2(i, j)), c.expected(sourcePoint(i, j), i, j, t), 2e-3f))
                        << "point " << i << ", " << j;
                }
            }
        }
    }
}

TEST_F(GridEffects, LiquidOnAGridWithoutInnerPointsChangesNothing)
{
    // A grid 1 cell wide has only border points, so even amplitude 30 moves nothing. The right
    // column sits at x = 160 because the step is 160.
    run(Liquid::create(1.0f, Size(1, 3), 2, 30.0f), 0.4f);
    for (int j = 0; j <= 3; ++j) {
        EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(0, j)), Vec3(0, 40.0f * j, 0)));
        EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(1, j)), Vec3(160, 40.0f * j, 0)));
    }
}

TEST_F(GridEffects, ALensIsWorkedOutOncePerPosition)
{
    Lens3D* lens = run(Lens3D::create(1.0f, Size(4, 3), Vec2(80, 40), 50.0f), 0.0f);
    // Point (2, 0) lies 40 below the centre: p = 0.2, height 50·0.2^0.7·0.7.
    const float height = 50.0f * std::pow(0.2f, 0.7f) * 0.7f;
    EXPECT_NEAR(grid3D()->vertexAt(Vec2(2, 0)).z, height, 1e-3f);
    EXPECT_NEAR(grid3D()->vertexAt(Vec2(2, 1)).z, 0.0f, 1e-6f) << "the centre itself";
    // Point (0, 0) is about 89.4 points from (80, 40), outside the radius of 50.
    EXPECT_NEAR(grid3D()->vertexAt(Vec2(0, 0)).z, 0.0f, 1e-6f) << "beyond the radius";

    // The same position again: later updates change nothing, not even a
    // concave lens or a reset grid.
    lens->setConcave(true);
    lens->setPosition(Vec2(80, 40));
    // Flattens the point by hand. The update at the same position leaves z at 0, because the lens
    // is not worked out again.
    grid3D()->setVertexAt(Vec2(2, 0), Vec3(80, 0, 0));
    lens->update(0.5f);
    EXPECT_EQ(grid3D()->vertexAt(Vec2(2, 0)).z, 0.0f);

    // A new position: computed once more, concave now.
    lens->setPosition(Vec2(80, 80));
    lens->update(0.6f);
    // With the centre at (80, 80), point (2, 3) at (80, 120) is again 40 away, so it gets the same
    // height negated for the concave lens.
    EXPECT_NEAR(grid3D()->vertexAt(Vec2(2, 3)).z, -height, 1e-3f);
    EXPECT_EQ(grid3D()->vertexAt(Vec2(2, 0)).z, 0.0f) << "now beyond the radius";
}

TEST_F(GridEffects, FlipsTurnThePictureAboutItsMiddle)
{
    // Half way: the moving edge has come cos(π/4) of the way in, lifted by a quarter of the size.
    const float inX = 160.0f - 160.0f * std::cos(static_cast<float>(kPi / 4));
    // cos(π/4) ≈ 0.707, so the edge comes in 160 · 0.293 ≈ 46.9 points across, or 35.1 points up.
    const float inY = 120.0f - 120.0f * std::cos(static_cast<float>(kPi / 4));
    run(FlipX3D::create(1.0f), 0.5f);
    // On the 1 x 1 grid the edges lift by 160 / 4 = 40 for FlipX3D and by 120 / 4 = 30 for
    // FlipY3D.
    EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(0, 1)), Vec3(inX, 120, 40)));
    EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(1, 0)), Vec3(160 - inX, 0, -40)));
    run(FlipY3D::create(1.0f), 0.5f);
    EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(1, 0)), Vec3(160, inY, 30)));
    EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(0, 1)), Vec3(0, 120 - inY, -30)));
    // At the end the picture is mirrored (sin π in floats is a hair below 0,
    // so the lift rounds down to a whole point).
    run(FlipY3D::create(1.0f), 1.0f);
    EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(0, 0)), Vec3(0, 120, 1), 1e-2f));
    EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(1, 1)), Vec3(160, 0, -1), 1e-2f));
}

TEST_F(GridEffects, APageTurnStartsFlatAndEndsOutOfSight)
{
    PageTurn3D* turn = run(PageTurn3D::create(1.0f, Size(4, 3)), 0.0f);
    // The page turn asks for the depth test when the grid is blitted.
    ASSERT_TRUE(grid3D()->getNeedDepthTestForBlit());
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 3; ++j) {
            const Vec3 v = sourcePoint(i, j);
            // At t = 0 every point stays at its source position but is raised to z = 0.5.
            EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(i, j)), Vec3(v.x, v.y, 0.5f), 1e-2f));
        }
    }
    turn->update(0.5f);
    EXPECT_GT(grid3D()->vertexAt(Vec2(4, 3)).z, 0.5f) << "the far corner lifts";
    EXPECT_LT(grid3D()->vertexAt(Vec2(4, 3)).x, 160.0f);
    turn->update(1.0f);
    const Vec3 end = grid3D()->vertexAt(Vec2(2, 1));
    // The end state is pinned as the effect leaves it: x at 0, y and z not a number.
    EXPECT_EQ(end.x, 0.0f);
    EXPECT_TRUE(std::isnan(end.y));
    EXPECT_TRUE(std::isnan(end.z));
}

TEST_F(GridEffects, ShakingMovesEachCoordinateByAWholeOffsetWithinTheRange)
{
    // A fixed seed makes the shake repeatable.
    std::srand(21);
    run(Shaky3D::create(1.0f, Size(4, 3), 1, false), 0.0f);
    std::set<float> offsets;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 3; ++j) {
            const Vec3 v = grid3D()->vertexAt(Vec2(i, j));
            offsets.insert(v.x - 40.0f * i);
            offsets.insert(v.y - 40.0f * j);
            EXPECT_EQ(v.z, 0.0f);
        }
    }
    // With a range of 1, every x and y offset is -1 or 0, both occur, and z stays 0 because z
    // shaking is off.
    EXPECT_EQ(offsets, (std::set<float> { -1.0f, 0.0f }));

    // The same seed shakes the same way; z joins in when asked.
    std::vector<float> shaken[2];
    // Two runs from seed 8 with range 5 and z shaking must give the same row of depths, and that
    // row must not be all one value.
    for (std::vector<float>& depths : shaken) {
        std::srand(8);
        run(Shaky3D::create(1.0f, Size(4, 3), 5, true), 0.0f);
        for (int i = 0; i <= 4; ++i)
            depths.push_back(grid3D()->vertexAt(Vec2(i, 1)).z);
    }
    EXPECT_EQ(shaken[0], shaken[1]);
    EXPECT_NE(std::set<float>(shaken[0].begin(), shaken[0].end()).size(), 1u);
}

TEST_F(GridEffects, AShakeRangeBelowOneLeavesThePointsAndTheGeneratorAlone)
{
    for (int range : { 0, -4 }) {
        std::srand(77);
        run(Shaky3D::create(1.0f, Size(4, 3), range, true), 0.5f);
        // The next rand() after the run equals the first one after reseeding, so the effect drew
        // no random numbers. The point (3, 2) also stays exactly at its source.
        const int next = std::rand();
        std::srand(77);
        EXPECT_EQ(next, std::rand());
        EXPECT_TRUE(near(grid3D()->vertexAt(Vec2(3, 2)), sourcePoint(3, 2), 0.0f));
    }
}

} // namespace
} // namespace calyx::test
