/*
 * Checks the tiled-grid effects on GridFixture, where a 4 x 3 grid covers a 160 x 120 window. The
 * fixture's run starts an action, updates it at the given time and answers it, after which the
 * tests read tiles through tiledGrid(). sourceTile builds an untouched tile, sameTile compares the
 * four corners within a tolerance, and isPermutation checks the shuffle orders. Several tests seed
 * or draw from std::rand on purpose, to show when an effect reseeds the shared generator or
 * consumes draws.
 */
#include "engine/actions/ActionTiledGrid.h"

#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// A 4 x 3 tiled grid over the 160 x 120 window: 40-point tiles.
using TiledEffects = GridFixture;

// Corners follow the order bl, br, tl, tr. The 40-point default suits the 4 x 3 grid, while a 5 x
// 2 grid needs 32 x 60 (160 / 5 and 120 / 2).
TileQuad sourceTile(int i, int j, float width = 40.0f, float height = 40.0f)
{
    const float x = width * i, y = height * j;
    return TileQuad { Vec3(x, y, 0), Vec3(x + width, y, 0), Vec3(x, y + height, 0), Vec3(x + width, y + height, 0) };
}

::testing::AssertionResult sameTile(const TileQuad& actual, const TileQuad& expected, float tolerance = 1e-3f)
{
    // Returns an AssertionResult, so a failure names the first corner that differs by more than
    // the tolerance in x, y or z.
    const Vec3* a[4] = { &actual.bl, &actual.br, &actual.tl, &actual.tr };
    const Vec3* e[4] = { &expected.bl, &expected.br, &expected.tl, &expected.tr };
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(a[k]->x - e[k]->x) > tolerance || std::fabs(a[k]->y - e[k]->y) > tolerance
            || std::fabs(a[k]->z - e[k]->z) > tolerance)
            return ::testing::AssertionFailure()
                << "corner " << k << " is (" << a[k]->x << ", " << a[k]->y << ", " << a[k]->z << "), expected ("
                << e[k]->x << ", " << e[k]->y << ", " << e[k]->z << ")";
    }
    return ::testing::AssertionSuccess();
}

// The order is taken by value and sorted, then compared with 0..count-1. Any duplicate or missing
// index fails.
bool isPermutation(std::vector<unsigned int> order, unsigned int count)
{
    std::vector<unsigned int> all(count);
    std::iota(all.begin(), all.end(), 0u);
    std::sort(order.begin(), order.end());
    return order == all;
}

TEST_F(TiledEffects, ShuffleTilesSlidesEveryTileToAnotherTilesPlace)
{
    // Seed 5 over 4 x 3 gives 12 tiles to shuffle.
    ShuffleTiles* shuffle = run(ShuffleTiles::create(1.0f, Size(4, 3), 5), 0.5f);
    const std::vector<unsigned int> order = shuffle->getTileOrder();
    ASSERT_TRUE(isPermutation(order, 12));
    // Half way: whole points of half the way.
    std::set<std::pair<int, int>> destinations;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Size delta = shuffle->getDelta(Size(i, j));
            // Index i * 3 + j walks column by column with 3 rows per column. A destination decodes
            // as column destination / 3 and row destination % 3; for example, 7 is column 2, row
            // 1.
            const unsigned int destination = order[static_cast<size_t>(i * 3 + j)];
            EXPECT_EQ(delta.width, static_cast<float>(static_cast<int>(destination / 3) - i));
            EXPECT_EQ(delta.height, static_cast<float>(static_cast<int>(destination % 3) - j));
            destinations.insert({ i + static_cast<int>(delta.width), j + static_cast<int>(delta.height) });
            TileQuad expected = sourceTile(i, j);
            // Half way the offset is cut to whole points toward zero. A delta of 3 columns gives
            // 0.5 * 3 * 40 = 60, and a delta of -1 gives -20.
            const auto dx = static_cast<float>(static_cast<int>(0.5f * delta.width * 40));
            const auto dy = static_cast<float>(static_cast<int>(0.5f * delta.height * 40));
            for (Vec3* corner : { &expected.bl, &expected.br, &expected.tl, &expected.tr }) {
                corner->x += dx;
                corner->y += dy;
            }
            EXPECT_TRUE(sameTile(tiledGrid()->tileAt(Vec2(i, j)), expected)) << "tile " << i << ", " << j;
        }
    }
    // Twelve distinct destinations mean no two tiles head for the same place.
    EXPECT_EQ(destinations.size(), 12u) << "every place is taken once";

    // At the end each tile lies on its destination.
    shuffle->update(1.0f);
    const Size delta = shuffle->getDelta(Size(0, 0));
    // At t = 1 the tile from (0, 0) sits exactly on the source tile at its delta.
    EXPECT_TRUE(sameTile(tiledGrid()->tileAt(Vec2(0, 0)), sourceTile(int(delta.width), int(delta.height))));
}

TEST_F(TiledEffects, TheSameSeedGivesTheSameOrderAndNoReseedKeepsTheGenerator)
{
    ShuffleTiles* first = run(ShuffleTiles::create(1.0f, Size(4, 3), 5), 0.0f);
    // The extra draw moves the global generator, so equal orders show that seed 5 reseeds it on
    // each run.
    std::rand();
    ShuffleTiles* second = run(ShuffleTiles::create(1.0f, Size(4, 3), 5), 0.0f);
    EXPECT_EQ(first->getTileOrder(), second->getTileOrder());

    std::srand(5);
    // With kNoReseed the action draws from the generator as it stands. Seeding with 5 first
    // reproduces the order of seed 5.
    ShuffleTiles* unseeded = run(ShuffleTiles::create(1.0f, Size(4, 3), ShuffleTiles::kNoReseed), 0.0f);
    EXPECT_EQ(unseeded->getTileOrder(), first->getTileOrder());

    // One element: one draw, the element stays.
    std::srand(7);
    // Shuffling one element must use exactly one rand draw: the next draw equals the second draw
    // after srand(7), and the value stays 42.
    unsigned int single[1] = { 42 };
    first->shuffle(single, 1);
    const int next = std::rand();
    std::srand(7);
    std::rand();
    EXPECT_EQ(next, std::rand());
    EXPECT_EQ(single[0], 42u);
}

TEST_F(TiledEffects, TurnOffTilesSwitchesOffTheFirstTilesOfItsOrder)
{
    // With 10 tiles at t = 0.35, 3.5 tiles' worth of time has passed, and the first 3 tiles of the
    // order are switched off.
    TurnOffTiles* action = run(TurnOffTiles::create(1.0f, Size(5, 2), 3), 0.35f);
    const std::vector<unsigned int> order = action->getTileOrder();
    ASSERT_TRUE(isPermutation(order, 10));
    for (size_t k = 0; k < order.size(); ++k) {
        // With 2 rows, an order value decodes as column value / 2 and row value % 2.
        const int i = static_cast<int>(order[k] / 2), j = static_cast<int>(order[k] % 2);
        const TileQuad tile = tiledGrid()->tileAt(Vec2(i, j));
        // A switched-off tile equals a default-constructed TileQuad.
        if (k < 3)
            EXPECT_TRUE(sameTile(tile, TileQuad())) << "off: " << k;
        else
            EXPECT_TRUE(sameTile(tile, sourceTile(i, j, 32, 60))) << "on: " << k;
    }

    // Without a seed the order is the one of seed 0, whatever ran before.
    std::srand(99);
    // The extra draw after srand(99) shows that earlier generator state does not affect the
    // unseeded order.
    std::rand();
    TurnOffTiles* unseeded = run(TurnOffTiles::create(1.0f, Size(5, 2)), 0.0f);
    const std::vector<unsigned int> unseededOrder = unseeded->getTileOrder();
    std::rand();
    // Starting again after another draw must rebuild the same order.
    unseeded->startWithTarget(node);
    EXPECT_EQ(unseeded->getTileOrder(), unseededOrder);
    // An explicit seed of 0 gives the same order as no seed.
    EXPECT_EQ(run(TurnOffTiles::create(1.0f, Size(5, 2), 0), 0.0f)->getTileOrder(), unseededOrder);
}

// What a sweep should have done to a tile: nothing, switched it off, or shrunk
// it by the share d (to its centre, or only in height when flattening).
struct TileState {
    // Whole, Off, Shrunk or Flattened, with d as the share of the tile's size that remains; d
    // defaults to 1.
    enum Kind { Whole, Off, Shrunk, Flattened } kind;
    float d = 1.0f;
};

TileQuad expectedTile(int i, int j, const TileState& state)
{
    TileQuad tile = sourceTile(i, j);
    if (state.kind == TileState::Off)
        return TileQuad();
    if (state.kind == TileState::Whole)
        return tile;
    // The inset on each side is (1 - d) times half the 40-point tile. For example, d = 0.5 moves
    // each edge in by 10. Flattened tiles keep their width.
    const float dx = state.kind == TileState::Shrunk ? (1 - state.d) * 20 : 0.0f;
    const float dy = (1 - state.d) * 20;
    tile.bl.x += dx, tile.bl.y += dy;
    tile.br.x -= dx, tile.br.y += dy;
    tile.tl.x += dx, tile.tl.y -= dy;
    tile.tr.x -= dx, tile.tr.y -= dy;
    return tile;
}

TEST_F(TiledEffects, FadeOutSweepsShrinkTheTilesBehindTheirFront)
{
    using Make = std::function<FadeOutTRTiles*()>;
    const Size size(4, 3);
    // The share is value to the sixth power. Results of 1 or more mean the tile is left whole.
    auto share = [](float value) { return std::pow(value, 6.0f); };
    struct Case {
        const char* name;
        Make make;
        float t;
        std::function<TileState(int i, int j)> expected;
    };
    const std::vector<Case> cases = {
        { "TR at 0", [&] { return FadeOutTRTiles::create(1, size); }, 0.0f,
            [](int, int) { return TileState { TileState::Whole }; } },
        { "TR at 1", [&] { return FadeOutTRTiles::create(1, size); }, 1.0f,
            [&](int i, int j) {
                // At t = 1 only tile (0, 0) is off. Tile (3, 2) keeps (5 / 7)^6, about 0.133, of
                // its size.
                if (i + j == 0)
                    return TileState { TileState::Off };
                return TileState { TileState::Shrunk, share((i + j) / 7.0f) };
            } },
        { "BL at 1", [&] { return FadeOutBLTiles::create(1, size); }, 1.0f,
            [](int i, int j) { return TileState { i + j == 0 ? TileState::Whole : TileState::Off }; } },
        { "BL at 0.5", [&] { return FadeOutBLTiles::create(1, size); }, 0.5f,
            [&](int i, int j) {
                // Tiles with i + j up to 3 give a share of at least 1 and stay whole. i + j = 4
                // gives 0.875^6, about 0.449.
                const float d = i + j == 0 ? 1.0f : share(3.5f / (i + j));
                return d < 1 ? TileState { TileState::Shrunk, d } : TileState { TileState::Whole };
            } },
        { "Up at 0.5", [&] { return FadeOutUpTiles::create(1, size); }, 0.5f,
            [&](int, int j) {
                if (j == 0)
                    return TileState { TileState::Off };
                // Row 1 gives (2 / 3)^6, about 0.088. Row 2 gives (4 / 3)^6, which is above 1, so
                // that row stays whole.
                const float d = share(j / 1.5f);
                return d < 1 ? TileState { TileState::Flattened, d } : TileState { TileState::Whole };
            } },
        { "Down at 0.5", [&] { return FadeOutDownTiles::create(1, size); }, 0.5f,
            [&](int, int j) {
                // Row 1 gives 1.5^6, above 1, so it stays whole. Row 2 gives 0.75^6, about 0.178.
                const float d = j == 0 ? 1.0f : share(1.5f / j);
                return d < 1 ? TileState { TileState::Flattened, d } : TileState { TileState::Whole };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a fresh action, so one sweep's state does not leak into the next.
        run(c.make(), c.t);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j)
                EXPECT_TRUE(sameTile(tiledGrid()->tileAt(Vec2(i, j)), expectedTile(i, j, c.expected(i, j))))
                    << "tile " << i << ", " << j;
        }
    }
}

TEST_F(TiledEffects, WavesAndJumpsMoveWholeTilesInDepth)
{
    // A source shape lifted to z = 7 shows that the waves set the depth
    // while the jumps add to it.
    run(WavesTiles3D::create(1.0f, Size(4, 3), 1, 5.0f), 0.0f);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            TileQuad lifted = sourceTile(i, j);
            for (Vec3* corner : { &lifted.bl, &lifted.br, &lifted.tl, &lifted.tr })
                corner->z = 7;
            tiledGrid()->setTileAt(Vec2(i, j), lifted);
        }
    }
    // With reuse set, the next run keeps this grid and its lifted tiles instead of starting flat.
    // The assertion after that run checks the count went back to 0.
    tiledGrid()->setReuseGrid(1);
    tiledGrid()->reuse();

    WavesTiles3D* waves = run(WavesTiles3D::create(1.0f, Size(4, 3), 1, 5.0f), 0.0f);
    ASSERT_EQ(tiledGrid()->getReuseGrid(), 0) << "the grid was not replaced";
    waves->setAmplitudeRate(2.0f);
    waves->update(0.25f);
    const TileQuad wave = tiledGrid()->tileAt(Vec2(3, 2));
    // The factor 10 is the amplitude 5 times the rate 2 set above. The expected z has no 7 added,
    // since the waves set depth instead of adding to it.
    const float z = std::sin(3.1415927f / 2 + 2.0f) * 10.0f;
    EXPECT_TRUE(sameTile(wave, TileQuad { Vec3(120, 80, z), Vec3(160, 80, z), Vec3(120, 120, z), Vec3(160, 120, z) }));

    tiledGrid()->setReuseGrid(1);
    // Reuse is set again, so the jumps start from the waved tiles. Tile (3, 2) has odd i + j and
    // moves down by 10.
    JumpTiles3D* jumps = run(JumpTiles3D::create(1.0f, Size(4, 3), 1, 10.0f), 0.25f);
    // The source is now the waved shape; even tiles go up by 10, odd down by 10.
    EXPECT_NEAR(tiledGrid()->tileAt(Vec2(3, 2)).tr.z, z - 10.0f, 1e-3f);
    // Tile (3, 1) has even i + j and sits 10 above its source depth.
    EXPECT_NEAR(tiledGrid()->tileAt(Vec2(3, 1)).bl.z - tiledGrid()->sourceTileAt(Vec2(3, 1)).bl.z, 10.0f, 1e-3f);
    // At t = 0 the jump offset is 0, and the tile is back at its source depth.
    jumps->update(0.0f);
    EXPECT_NEAR(tiledGrid()->tileAt(Vec2(3, 1)).bl.z, tiledGrid()->sourceTileAt(Vec2(3, 1)).bl.z, 1e-3f);
}

TEST_F(TiledEffects, SplitsSlideAlternateRowsAndColumnsOutOfTheWindow)
{
    // Three rows give a 1 x 3 grid. At t = 1 each row has moved a full window width of 160.
    run(SplitRows::create(1.0f, 3), 1.0f);
    ASSERT_EQ(tiledGrid()->getGridSize().width, 1.0f);
    const float rowHeight = 40.0f;
    for (int j = 0; j < 3; ++j) {
        // Even rows go left and odd rows go right.
        const float dx = j % 2 == 0 ? -160.0f : 160.0f;
        const TileQuad tile = tiledGrid()->tileAt(Vec2(0, j));
        EXPECT_TRUE(sameTile(tile,
            TileQuad { Vec3(dx, rowHeight * j, 0), Vec3(160 + dx, rowHeight * j, 0), Vec3(dx, rowHeight * (j + 1), 0),
                Vec3(160 + dx, rowHeight * (j + 1), 0) }))
            << "row " << j;
    }
    // At t = 0.5 column 0 has moved down by 60 and column 1 up by 60, half the 120 height. x stays
    // as it was, so column 3 still starts at 120.
    run(SplitCols::create(1.0f, 4), 0.5f);
    EXPECT_NEAR(tiledGrid()->tileAt(Vec2(0, 0)).bl.y, -60.0f, 1e-3f);
    EXPECT_NEAR(tiledGrid()->tileAt(Vec2(1, 0)).tr.y, 180.0f, 1e-3f);
    EXPECT_NEAR(tiledGrid()->tileAt(Vec2(3, 0)).bl.x, 120.0f, 1e-3f);
}

TEST_F(TiledEffects, ShakyTilesShakeEveryCornerAtEveryUpdate)
{
    // Range 1 without z shaking: the offsets below may only be -1 or 0, and z stays 0.
    ShakyTiles3D* shaky = run(ShakyTiles3D::create(1.0f, Size(4, 3), 1, false), 0.0f);
    std::set<float> offsets;
    auto collect = [&](std::vector<float>* all) {
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) {
                const TileQuad tile = tiledGrid()->tileAt(Vec2(i, j));
                const TileQuad source = sourceTile(i, j);
                const Vec3* a[4] = { &tile.bl, &tile.br, &tile.tl, &tile.tr };
                const Vec3* s[4] = { &source.bl, &source.br, &source.tl, &source.tr };
                for (int k = 0; k < 4; ++k) {
                    offsets.insert(a[k]->x - s[k]->x);
                    offsets.insert(a[k]->y - s[k]->y);
                    EXPECT_EQ(a[k]->z, 0.0f);
                    all->push_back(a[k]->x);
                }
            }
        }
    };
    std::vector<float> first, second;
    collect(&first);
    shaky->update(0.5f);
    collect(&second);
    EXPECT_EQ(offsets, (std::set<float> { -1.0f, 0.0f }));
    // The x values change between the two updates, so each update shakes anew.
    EXPECT_NE(first, second) << "a new shake at every update";
}

TEST_F(TiledEffects, ShatteredTilesShatterOnceInTheActionsLife)
{
    // Range 6 with z shaking. The shatter made on the first update stays bit-exact through the
    // later update at 0.7.
    ShatteredTiles3D* shatter = run(ShatteredTiles3D::create(1.0f, Size(4, 3), 6, true), 0.0f);
    const TileQuad shattered = tiledGrid()->tileAt(Vec2(2, 1));
    EXPECT_FALSE(sameTile(shattered, sourceTile(2, 1)));
    shatter->update(0.7f);
    EXPECT_TRUE(sameTile(tiledGrid()->tileAt(Vec2(2, 1)), shattered, 0.0f));

    // Run again, it gets a new flat grid and leaves it flat.
    run(shatter, 0.0f);
    // Running again starts a new flat grid, and the tiles stay on their sources.
    EXPECT_TRUE(sameTile(tiledGrid()->tileAt(Vec2(2, 1)), sourceTile(2, 1)));
}

TEST_F(TiledEffects, AShakeRangeBelowOneLeavesTheTilesAndTheGeneratorAlone)
{
    // For ranges 0 and -2 neither effect may draw from the generator or move any tile.
    for (int range : { 0, -2 }) {
        std::srand(31);
        run(ShakyTiles3D::create(1.0f, Size(4, 3), range, true), 0.5f);
        run(ShatteredTiles3D::create(1.0f, Size(4, 3), range, true), 0.5f);
        const int next = std::rand();
        std::srand(31);
        // Equal draws after reseeding with 31 show that neither effect consumed a draw.
        EXPECT_EQ(next, std::rand());
        EXPECT_TRUE(sameTile(tiledGrid()->tileAt(Vec2(3, 2)), sourceTile(3, 2), 0.0f));
    }
}

} // namespace
} // namespace calyx::test
