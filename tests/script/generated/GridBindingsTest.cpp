// The grid natives, generated and hand-written, driven by scripts on a real
// script host over a 64 x 48 window: failure texts and log lines, the tile
// operations' refusals, what reaches the grid of a running effect, and effects
// that outlive their node or change their grid size while they run.

#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/actions/Grid.h"
#include "engine/scene/NodeGrid.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::test {
namespace {

const char* const kHandWrittenLogSource = "jsb: ERROR: File ";

// Grids capture the window, so the fixture has one: 64 x 48 points, cells of
// 16 points for a 4 x 3 grid.
class GridBindings : public DirectorGLBindingsFixture<64, 48, SpecificsBindingsFixture> {
protected:
    void SetUp() override
    {
        DirectorGLBindingsFixture::SetUp();
        run("var g = {width: 4, height: 3}; var p = {x: 32, y: 24};");
    }

    // The grid of the grid node behind a script variable, as T.
    template <class T> T* gridOf(const char* variable)
    {
        auto* node = native<NodeGrid>(variable);
        return node ? dynamic_cast<T*>(node->getGrid()) : nullptr;
    }
};

TEST_F(GridBindings, FailureTextsAndLogLines)
{
    run("var w = cc.Waves3D.create(1, g, 2, 5); var lens = cc.Lens3D.create(1, g, p, 20);"
        "var shuffle = cc.ShuffleTiles.create(1, g, 3); var off = cc.TurnOffTiles.create(1, g);"
        "var wt = cc.WavesTiles3D.create(1, g, 2, 5); var grid = cc.Grid3D.create(g);"
        "var ng = cc.NodeGrid.create();");
    expectFailures({
        // Grid actions.
        { "cc.Waves3D.create(1, g, 5)", "js_calyx_Waves3D_create : wrong number of arguments", nullptr },
        { "w.setAmplitude()", "js_calyx_Waves3D_setAmplitude : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "cc.Lens3D.create(1, 15, p, 10)", "js_calyx_Lens3D_create : Error processing arguments",
            "js_calyx_Lens3D_create" },
        { "lens.setPosition(100)", "js_calyx_Lens3D_setPosition : Error processing arguments",
            "js_calyx_Lens3D_setPosition" },
        { "cc.Ripple3D.create(1, g, p, 10, undefined, 1)", "js_calyx_Ripple3D_create : Error processing arguments",
            "js_calyx_Ripple3D_create" },
        { "cc.ReuseGrid.create('x')", "js_calyx_ReuseGrid_create : Error processing arguments",
            "js_calyx_ReuseGrid_create" },
        { "cc.StopGrid.create(1)", "js_calyx_StopGrid_create : wrong number of arguments", nullptr },
        { "new cc.FlipX3D().initWithSize(g)",
            "js_calyx_FlipX3D_initWithSize : wrong number of arguments: 1, was expecting 2", nullptr },
        { "new cc.PageTurn3D()",
            "Constructor for the requested class is not available, please refer to the API reference.", nullptr },
        { "initializing = 1; new cc.PageTurn3D()",
            "Constructor for the requested class is not available, please refer to the API reference.", nullptr },
        { "initializing = true; var bare = new cc.PageTurn3D(); initializing = false; bare.getGrid()",
            "js_calyx_PageTurn3D_getGrid : Invalid Native Object", "js_calyx_PageTurn3D_getGrid" },
        // A native of one class on an object of another.
        { "cc.GridAction.prototype.getGrid.call(new cc.Node())", "js_calyx_GridAction_getGrid : Invalid Native Object",
            "js_calyx_GridAction_getGrid" },
        { "cc.Lens3D.prototype.getLensEffect.call(w)", "js_calyx_Lens3D_getLensEffect : Invalid Native Object",
            "js_calyx_Lens3D_getLensEffect" },
        // Tiled grid actions.
        { "cc.ShakyTiles3D.create(1, g, 5)", "js_calyx_ShakyTiles3D_create : wrong number of arguments", nullptr },
        { "cc.TurnOffTiles.create(2, g, 7, 1)", "js_calyx_TurnOffTiles_create : wrong number of arguments", nullptr },
        { "cc.TurnOffTiles.create(2, g, 'x')", "js_calyx_TurnOffTiles_create : wrong number of arguments", nullptr },
        { "cc.TurnOffTiles.create(2, 5)", "js_calyx_TurnOffTiles_create : wrong number of arguments", nullptr },
        { "shuffle.placeTile({x: 0, y: 0}, {})", "js_calyx_ShuffleTiles_placeTile : Error processing arguments",
            "js_calyx_ShuffleTiles_placeTile" },
        { "shuffle.placeTile({x: 0, y: 0})",
            "js_calyx_ShuffleTiles_placeTile : wrong number of arguments: 1, was expecting 2", nullptr },
        { "shuffle.shuffle([0, 1], 2)", "js_calyx_ShuffleTiles_shuffle : Error processing arguments",
            "js_calyx_ShuffleTiles_shuffle" },
        { "off.shuffle([0, 1], 2)", "js_calyx_TurnOffTiles_shuffle : Error processing arguments",
            "js_calyx_TurnOffTiles_shuffle" },
        { "wt.getAmplitude(1)", "js_calyx_WavesTiles3D_getAmplitude : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "cc.SplitRows.create(1, NaN)", "js_calyx_SplitRows_create : Error processing arguments",
            "js_calyx_SplitRows_create" },
        // Grids.
        { "new cc.GridBase()",
            "Constructor for the requested class is not available, please refer to the API reference.", nullptr },
        { "initializing = true; var bareGrid = new cc.GridBase(); initializing = false; bareGrid.isActive()",
            "js_calyx_GridBase_isActive : Invalid Native Object", "js_calyx_GridBase_isActive" },
        { "cc.GridBase.create(g, 1)", "js_calyx_GridBase_create : wrong number of arguments", nullptr },
        { "grid.initWithSize(g, 5, true)", "js_calyx_GridBase_initWithSize : wrong number of arguments", nullptr },
        { "grid.initWithSize(g, {}, true)", "Invalid Native Object", "js_calyx_GridBase_initWithSize" },
        { "grid.setReuseGrid('x')", "js_calyx_GridBase_setReuseGrid : Error processing arguments",
            "js_calyx_GridBase_setReuseGrid" },
        { "grid.setStep()", "js_calyx_GridBase_setStep : wrong number of arguments: 0, was expecting 1", nullptr },
        { "grid.afterDraw(5)", "js_calyx_GridBase_afterDraw : Error processing arguments",
            "js_calyx_GridBase_afterDraw" },
        { "grid.afterDraw({})", "Invalid Native Object", "js_calyx_GridBase_afterDraw" },
        { "cc.Grid3D.prototype.getNeedDepthTestForBlit.call(cc.TiledGrid3D.create(g))",
            "js_calyx_Grid3D_getNeedDepthTestForBlit : Invalid Native Object",
            "js_calyx_Grid3D_getNeedDepthTestForBlit" },
        { "cc.TiledGrid3D.create()", "js_calyx_TiledGrid3D_create : wrong number of arguments", nullptr },
        // The grid node's generated natives.
        { "cc.NodeGrid.create(1)", "js_calyx_NodeGrid_create : wrong number of arguments", nullptr },
        { "ng.getGrid(1)", "js_calyx_NodeGrid_getGrid : wrong number of arguments", nullptr },
        { "ng.setTarget(null)", "js_calyx_NodeGrid_setTarget : Error processing arguments",
            "js_calyx_NodeGrid_setTarget" },
    });
    // The abstract bases refuse `new` with an error naming the class.
    for (const char* base : { "GridAction", "Grid3DAction", "TiledGrid3DAction" })
        EXPECT_EQ(run(std::string("new cc.") + base + "()"), abstractNewError(std::string("cc.") + base)) << base;

    // The hand-written setGrid: a grid object or null, nothing else.
    expectFailures(
        {
            { "ng.setGrid(undefined)", "js_calyx_NodeGrid_setGrid : Error processing arguments",
                "js_calyx_NodeGrid_setGrid" },
            { "ng.setGrid(5)", "js_calyx_NodeGrid_setGrid : Error processing arguments", "js_calyx_NodeGrid_setGrid" },
            { "ng.setGrid()", "js_calyx_NodeGrid_setGrid : wrong number of arguments: 0, was expecting 1", nullptr },
            { "ng.setGrid(grid, 1)", "js_calyx_NodeGrid_setGrid : wrong number of arguments: 2, was expecting 1",
                nullptr },
            { "ng.setGrid({})", "Invalid Native Object", "js_calyx_NodeGrid_setGrid" },
            // A linked object of another class is no grid.
            { "ng.setGrid(new cc.Node())", "Invalid Native Object", "js_calyx_NodeGrid_setGrid" },
            { "ng.setGrid(w)", "Invalid Native Object", "js_calyx_NodeGrid_setGrid" },
            { "cc.NodeGrid.prototype.setGrid.call(new cc.Node(), null)",
                "js_calyx_NodeGrid_setGrid : Invalid Native Object", "js_calyx_NodeGrid_setGrid" },
        },
        kHandWrittenLogSource);
    EXPECT_EQ(native<NodeGrid>("ng")->getGrid(), nullptr);
}

TEST_F(GridBindings, SetGridTakesAGridOrNull)
{
    EXPECT_EQ(run("var ng = new cc.NodeGrid(); var before = ng.getGrid(); var t = cc.TiledGrid3D.create(g);"
                  "ng.setGrid(t); var same = ng.getGrid() === t && ng.getGrid() === ng.getGrid();"
                  "[before, same, ng.getGrid() instanceof cc.TiledGrid3D].join()"),
        ",true,true");
    EXPECT_NE(gridOf<TiledGrid3D>("ng"), nullptr);
    EXPECT_EQ(run("ng.setGrid(null); ng.getGrid()"), "null");
    EXPECT_EQ(native<NodeGrid>("ng")->getGrid(), nullptr);
    // A grid made by a script subclass's "ctor" is a grid too.
    EXPECT_EQ(run("function Mine() { this.ctor(); } Mine.prototype = Object.create(cc.Grid3D.prototype);"
                  "var mine = new Mine(); ng.setGrid(mine); ng.getGrid() === mine"),
        "true");
    EXPECT_NE(gridOf<Grid3D>("ng"), nullptr);
}

// A tile operation acts only on the tiled grid of the node its action runs
// on, and only on one of its tiles; anything else is refused with the reason
// in the log.
TEST_F(GridBindings, TileOperationsActOnTheRunningGridOnly)
{
    run("var tr = cc.FadeOutTRTiles.create(1, g); var shuffle = cc.ShuffleTiles.create(1, g, 3);"
        "var ng = cc.NodeGrid.create();");
    struct Refusal {
        const char* code;
        const char* native;
        const char* reason;
    };
    const char* const notRunning = "the action is not running on a node with a tiled grid";
    const char* const notATile = "the position is not a tile of the running grid";
    const std::vector<Refusal> refusals = {
        { "tr.turnOffTile({x: 0, y: 0})", "js_calyx_FadeOutTRTiles_turnOffTile", notRunning },
        { "cc.TurnOffTiles.create(1, g).turnOnTile({x: 0, y: 0})", "js_calyx_TurnOffTiles_turnOnTile", notRunning },
        // A target set by hand is not a start.
        { "tr.setTarget(ng); tr.turnOnTile({x: 0, y: 0})", "js_calyx_FadeOutTRTiles_turnOnTile", notRunning },
        // Running, but outside the grid or between tiles.
        { "tr.startWithTarget(ng); tr.turnOffTile({x: 4, y: 0})", "js_calyx_FadeOutTRTiles_turnOffTile", notATile },
        { "tr.turnOffTile({x: 0, y: -1})", "js_calyx_FadeOutTRTiles_turnOffTile", notATile },
        { "tr.transformTile({x: 0.5, y: 0}, 0.5)", "js_calyx_FadeOutTRTiles_transformTile", notATile },
        { "tr.turnOnTile({x: NaN, y: 0})", "js_calyx_FadeOutTRTiles_turnOnTile", notATile },
        { "shuffle.getDelta({width: 4, height: 0})", "js_calyx_ShuffleTiles_getDelta",
            "the position is not a tile of the action's grid" },
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.code);
        log.clear();
        EXPECT_EQ(run(r.code), std::string("Error: ") + r.native + " : Error processing arguments");
        EXPECT_TRUE(log.contains(std::string(r.native) + ": " + r.reason));
    }

    // On the running grid: off collapses a tile, on restores it, transform
    // shrinks it (the up-sweep only in height).
    auto* grid = gridOf<TiledGrid3D>("ng");
    ASSERT_NE(grid, nullptr);
    const Vec2 tile(1, 2);
    const TileQuad source = grid->sourceTileAt(tile);
    EXPECT_EQ(run("tr.turnOffTile({x: 1, y: 2})"), "undefined");
    EXPECT_FLOAT_EQ(grid->tileAt(tile).tr.x, 0.0f);
    EXPECT_FLOAT_EQ(grid->tileAt(tile).tr.y, 0.0f);
    EXPECT_EQ(run("tr.turnOnTile({x: 1, y: 2})"), "undefined");
    EXPECT_FLOAT_EQ(grid->tileAt(tile).tr.x, source.tr.x);
    EXPECT_FLOAT_EQ(grid->tileAt(tile).tr.y, source.tr.y);
    run("tr.transformTile({x: 1, y: 2}, 0.5)");
    EXPECT_FLOAT_EQ(grid->tileAt(tile).tr.x, source.tr.x - 4.0f);
    EXPECT_FLOAT_EQ(grid->tileAt(tile).tr.y, source.tr.y - 4.0f);
    run("var up = cc.FadeOutUpTiles.create(1, g); up.startWithTarget(ng);"
        "cc.FadeOutTRTiles.prototype.transformTile.call(up, {x: 1, y: 2}, 0.5)");
    auto* upGrid = gridOf<TiledGrid3D>("ng");
    ASSERT_NE(upGrid, nullptr);
    EXPECT_FLOAT_EQ(upGrid->tileAt(tile).tr.x, source.tr.x);
    EXPECT_FLOAT_EQ(upGrid->tileAt(tile).tr.y, source.tr.y - 4.0f);

    // getDelta: zero before the shuffle's start, then an offset to a tile.
    EXPECT_EQ(run("var d = shuffle.getDelta({width: 3, height: 2}); [d.width, d.height].join()"), "0,0");
    EXPECT_EQ(run("shuffle.startWithTarget(ng); var inside = true;"
                  "for (var x = 0; x < 4; x++) for (var y = 0; y < 3; y++) {"
                  "  var e = shuffle.getDelta({width: x, height: y});"
                  "  inside = inside && x + e.width >= 0 && x + e.width < 4 && y + e.height >= 0 && y + e.height < 3; }"
                  "inside"),
        "true");
}

TEST_F(GridBindings, ArgumentsReachTheEffects)
{
    // The seed of TurnOffTiles: left out it is 0.
    run("var ng1 = cc.NodeGrid.create(), ng2 = cc.NodeGrid.create(), ng3 = cc.NodeGrid.create();"
        "var a = cc.TurnOffTiles.create(2, {width: 8, height: 8}); a.startWithTarget(ng1);"
        "var b = cc.TurnOffTiles.create(2, {width: 8, height: 8}, 0); b.startWithTarget(ng2);"
        "var c = cc.TurnOffTiles.create(2, {width: 8, height: 8}, 7); c.startWithTarget(ng3);");
    ASSERT_NE(native<TurnOffTiles>("a"), nullptr);
    EXPECT_EQ(native<TurnOffTiles>("a")->getTileOrder(), native<TurnOffTiles>("b")->getTileOrder());
    EXPECT_NE(native<TurnOffTiles>("a")->getTileOrder(), native<TurnOffTiles>("c")->getTileOrder());

    // ReuseGrid's count is an integer: 2.7 reuses twice.
    EXPECT_EQ(run("var ng = cc.NodeGrid.create(); cc.Waves3D.create(1, g, 2, 5).startWithTarget(ng);"
                  "cc.ReuseGrid.create(2.7).startWithTarget(ng); ng.getGrid().getReuseGrid()"),
        "2");

    // The lens rises, or sinks when concave (any truthy value).
    run("var convex = cc.Lens3D.create(1, g, p, 40); convex.setConcave('');"
        "var concave = cc.Lens3D.create(1, g, p, 40); concave.setConcave({});"
        "convex.startWithTarget(ng1); convex.update(0.5); concave.startWithTarget(ng2); concave.update(0.5);");
    ASSERT_NE(gridOf<Grid3D>("ng1"), nullptr);
    ASSERT_NE(gridOf<Grid3D>("ng2"), nullptr);
    EXPECT_GT(gridOf<Grid3D>("ng1")->vertexAt(Vec2(1, 1)).z, 0.0f);
    EXPECT_LT(gridOf<Grid3D>("ng2")->vertexAt(Vec2(1, 1)).z, 0.0f);

    // Split rows and columns get their one-cell-wide grids.
    EXPECT_EQ(run("var r = cc.SplitRows.create(1, 3).getGrid().getGridSize();"
                  "var s = cc.SplitCols.create(1, 5).getGrid().getGridSize();"
                  "[r.width, r.height, s.width, s.height].join()"),
        "1,3,5,1");
    // A grid made by a page turn draws with the depth test.
    EXPECT_EQ(run("cc.PageTurn3D.create(1, g).getGrid().getNeedDepthTestForBlit()"), "true");
}

// An effect kept by the script past the node it ran on: a target set by hand
// afterwards is no grid node to write into.
TEST_F(GridBindings, AnEffectOutlivesItsNode)
{
    run("var w = cc.Waves3D.create(1, g, 2, 5); w.retain(); var off = cc.TurnOffTiles.create(1, g); off.retain();"
        "var doomed = cc.NodeGrid.create(); w.startWithTarget(doomed); w.update(0.5); w.stop();"
        "var doomed2 = cc.NodeGrid.create(); off.startWithTarget(doomed2); off.update(0.5); off.stop();");
    endFrame();
    EXPECT_EQ(run("var n = cc.NodeGrid.create(); w.setTarget(n); w.update(0.5); off.setTarget(n); off.update(0.5);"
                  "n.getGrid()"),
        "null");
    EXPECT_EQ(
        run("off.turnOffTile({x: 0, y: 0})"), "Error: js_calyx_TurnOffTiles_turnOffTile : Error processing arguments");
    run("w.release(); off.release();");
}

// The base's initialisation reached by hand while a shuffle runs changes the
// grid size under the moves worked out at the start.
TEST_F(GridBindings, AShuffleResizedWhileRunningPlacesNothing)
{
    run("var s = cc.ShuffleTiles.create(1, {width: 2, height: 2}, 3); var ng = cc.NodeGrid.create();"
        "s.startWithTarget(ng); s.update(0.5);");
    auto* grid = gridOf<TiledGrid3D>("ng");
    ASSERT_NE(grid, nullptr);
    std::vector<float> before(grid->getMesh().vertices, grid->getMesh().vertices + grid->getMesh().vertexCount * 3);
    EXPECT_EQ(run("cc.GridAction.prototype.initWithDuration.call(s, 1, {width: 4, height: 4})"), "true");
    run("s.update(1)");
    const std::vector<float> after(
        grid->getMesh().vertices, grid->getMesh().vertices + grid->getMesh().vertexCount * 3);
    EXPECT_EQ(before, after);
    // Started again, it works out moves for the new size.
    run("s.startWithTarget(ng); s.update(1)");
    auto* resized = gridOf<TiledGrid3D>("ng");
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->getMesh().columns, 4);
}

} // namespace
} // namespace calyx::test
