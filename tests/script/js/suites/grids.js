// frames: 50
// Grid effects from script: every factory and its argument forms, the
// initialisers of objects made with `new`, refused grid sizes, the effects'
// own accessors and grids, the guarded constructors; then frames of a grid
// node running Waves3D, a reuse and a stop (its grid absent before, active
// during and after the effect, off after StopGrid), and a tiled fade whose
// tile operations work only while it runs.
require("script/assert.js");

var director = cc.Director.getInstance();
var win = director.getWinSize();
var g = { width: 4, height: 3 };
var p = { x: 20, y: 20 };
var unavailable = "Constructor for the requested class is not available, please refer to the API reference.";

// --- factories: the class of each, its place in the class tree, its duration ---

var factories = [
    [cc.StopGrid.create(), cc.StopGrid, cc.ActionInstant],
    [cc.ReuseGrid.create(1), cc.ReuseGrid, cc.ActionInstant],
    [cc.Waves3D.create(1.5, g, 2, 5), cc.Waves3D, cc.Grid3DAction],
    [cc.FlipX3D.create(1.5), cc.FlipX3D, cc.Grid3DAction],
    [cc.FlipY3D.create(1.5), cc.FlipY3D, cc.FlipX3D],
    [cc.Lens3D.create(1.5, g, p, 10), cc.Lens3D, cc.Grid3DAction],
    [cc.Ripple3D.create(1.5, g, p, 10, 2, 5), cc.Ripple3D, cc.Grid3DAction],
    [cc.Shaky3D.create(1.5, g, 3, true), cc.Shaky3D, cc.Grid3DAction],
    [cc.Liquid.create(1.5, g, 2, 5), cc.Liquid, cc.Grid3DAction],
    [cc.Waves.create(1.5, g, 2, 5, true, false), cc.Waves, cc.Grid3DAction],
    [cc.Twirl.create(1.5, g, p, 2, 5), cc.Twirl, cc.Grid3DAction],
    [cc.PageTurn3D.create(1.5, g), cc.PageTurn3D, cc.Grid3DAction],
    [cc.ShakyTiles3D.create(1.5, { width: 16, height: 12 }, 5, true), cc.ShakyTiles3D, cc.TiledGrid3DAction],
    [cc.ShatteredTiles3D.create(1.5, g, 5, false), cc.ShatteredTiles3D, cc.TiledGrid3DAction],
    [cc.ShuffleTiles.create(1.5, g, 3), cc.ShuffleTiles, cc.TiledGrid3DAction],
    [cc.FadeOutTRTiles.create(1.5, g), cc.FadeOutTRTiles, cc.TiledGrid3DAction],
    [cc.FadeOutBLTiles.create(1.5, g), cc.FadeOutBLTiles, cc.FadeOutTRTiles],
    [cc.FadeOutUpTiles.create(1.5, g), cc.FadeOutUpTiles, cc.FadeOutTRTiles],
    [cc.FadeOutDownTiles.create(1.5, g), cc.FadeOutDownTiles, cc.FadeOutUpTiles],
    // TurnOffTiles takes the seed or leaves it out.
    [cc.TurnOffTiles.create(1.5, { width: 4, height: 4 }), cc.TurnOffTiles, cc.TiledGrid3DAction],
    [cc.TurnOffTiles.create(1.5, { width: 4, height: 4 }, 7), cc.TurnOffTiles, cc.TiledGrid3DAction],
    [cc.WavesTiles3D.create(1.5, g, 2, 5), cc.WavesTiles3D, cc.TiledGrid3DAction],
    [cc.JumpTiles3D.create(1.5, g, 2, 5), cc.JumpTiles3D, cc.TiledGrid3DAction],
    [cc.SplitRows.create(1.5, 3), cc.SplitRows, cc.TiledGrid3DAction],
    [cc.SplitCols.create(1.5, 3), cc.SplitCols, cc.TiledGrid3DAction]
];
factories.forEach(function (entry, i) {
    var action = entry[0];
    assert.ok(action instanceof entry[1] && action instanceof entry[2], "factory " + i + " makes its class");
    if (action instanceof cc.GridAction) {
        assert.ok(action instanceof cc.ActionInterval, "factory " + i + " is an interval action");
        assert.near(action.getDuration(), 1.5, 1e-6, "factory " + i);
    }
});

// --- `new`, then the class's initialiser ---------------------------------------------

var initialised = [
    [new cc.Waves3D(), [1, g, 2, 5]],
    [new cc.Lens3D(), [1, g, p, 10]],
    [new cc.Ripple3D(), [1, g, p, 10, 2, 5]],
    [new cc.Shaky3D(), [1, g, 3, "yes"]],
    [new cc.Liquid(), [1, g, 2, 5]],
    [new cc.Waves(), [1, g, 2, 5, 1, 0]],
    [new cc.Twirl(), [1, g, p, 2, 5]],
    [new cc.FlipY3D(), [1]],
    [new cc.ShakyTiles3D(), [1, g, 3, true]],
    [new cc.ShatteredTiles3D(), [1, g, 3, false]],
    [new cc.ShuffleTiles(), [1, g, 3]],
    [new cc.TurnOffTiles(), [1, g, 3]],
    [new cc.WavesTiles3D(), [1, g, 2, 5]],
    [new cc.JumpTiles3D(), [1, g, 2, 5]],
    [new cc.SplitRows(), [1, 3]],
    [new cc.SplitCols(), [1, 3]],
    // The fade-outs have GridAction's initialiser.
    [new cc.FadeOutDownTiles(), [1, g]]
];
initialised.forEach(function (entry) {
    var action = entry[0];
    assert.equal(action.initWithDuration.apply(action, entry[1]), true, action.constructor.name);
    assert.near(action.getDuration(), 1, 1e-6);
});
assert.equal(new cc.ReuseGrid().initWithTimes(2), true);

// A grid size that is not whole numbers of at least 1 that fit the mesh is
// refused: create answers null, an initialiser false.
assert.equal(cc.Waves3D.create(1, {}, 5, 10), null);
assert.equal(cc.TurnOffTiles.create(1, { width: -1, height: 2 }), null);
assert.equal(cc.SplitRows.create(1, 0), null);
assert.equal(new cc.Waves3D().initWithDuration(1, { width: 1000, height: 1000 }, 1, 1), false);
assert.equal(new cc.FadeOutTRTiles().initWithDuration(1, { width: 2.5, height: 2 }), false);

// The flips have a 1 x 1 grid.
var flip = new cc.FlipX3D();
assert.equal(flip.initWithSize({ width: 2, height: 1 }, 1), false);
assert.equal(flip.initWithSize({ width: 1, height: 1 }, 1), true);
assert.equal(new cc.FlipX3D().initWithDuration(1), true);
var flipGrid = cc.FlipY3D.create(1).getGrid().getGridSize();
assert.equal(flipGrid.width + "x" + flipGrid.height, "1x1");

// --- accessors ---------------------------------------------------------------------------

[cc.Waves3D.create(1, g, 2, 12), cc.Liquid.create(1, g, 2, 12), cc.Waves.create(1, g, 2, 12, true, true),
 cc.Ripple3D.create(1, g, p, 10, 2, 12), cc.Twirl.create(1, g, p, 2, 12),
 cc.WavesTiles3D.create(3, { width: 10, height: 10 }, 5, 12), cc.JumpTiles3D.create(1, g, 2, 12)
].forEach(function (effect) {
    var name = effect.constructor.name;
    assert.equal(effect.getAmplitude(), 12, name);
    assert.equal(effect.getAmplitudeRate(), 1, name);
    effect.setAmplitudeRate(0.5);
    assert.equal(effect.getAmplitudeRate(), 0.5, name);
    effect.setAmplitude("7");
    assert.equal(effect.getAmplitude(), 7, name);
    // A number argument passes NaN on.
    effect.setAmplitude("x");
    assert.ok(isNaN(effect.getAmplitude()), name);
});

var lens = cc.Lens3D.create(1, g, p, 10);
assert.near(lens.getLensEffect(), 0.7, 1e-6);
lens.setLensEffect(0.25);
assert.equal(lens.getLensEffect(), 0.25);
[lens, cc.Ripple3D.create(1, g, p, 10, 2, 5), cc.Twirl.create(1, g, p, 2, 5)].forEach(function (effect) {
    effect.setPosition({ x: 10, y: 20 });
    var at = effect.getPosition();
    assert.equal(at.x + "," + at.y, "10,20");
    at.x = 99;
    assert.equal(effect.getPosition().x, 10, "a position read is a copy");
    assert.ok(effect.getPosition() !== effect.getPosition());
});

// Each getGrid makes a new grid of the effect's kind and size.
var waves = cc.Waves3D.create(1, g, 2, 5);
var grid1 = waves.getGrid(), grid2 = waves.getGrid();
assert.ok(grid1 instanceof cc.Grid3D && grid2 instanceof cc.Grid3D && grid1 !== grid2);
assert.equal(grid1.getGridSize().width + "x" + grid1.getGridSize().height, "4x3");
var tiledGrid = cc.ShakyTiles3D.create(1, g, 2, false).getGrid();
assert.ok(tiledGrid instanceof cc.TiledGrid3D && !(tiledGrid instanceof cc.Grid3D));
assert.equal(cc.PageTurn3D.create(1, g).getGrid().getNeedDepthTestForBlit(), true);

// The fades' test functions: a zero time is whole; the bottom-left sweep
// runs its own variant, also through the top-right native.
var tr = cc.FadeOutTRTiles.create(1, { width: 4, height: 4 });
var bl = cc.FadeOutBLTiles.create(1, { width: 4, height: 4 });
assert.equal(tr.testFunc({ width: 3, height: 4 }, 0), 1);
assert.near(tr.testFunc({ width: 3, height: 4 }, 0.5), Math.pow(7 / 4, 6), 1e-3);
assert.near(bl.testFunc({ width: 3, height: 4 }, 0.5), Math.pow(4 / 7, 6), 1e-6);
assert.equal(cc.FadeOutTRTiles.prototype.testFunc.call(bl, { width: 3, height: 4 }, 0.5),
             bl.testFunc({ width: 3, height: 4 }, 0.5));

// --- grids -------------------------------------------------------------------------------

var base = cc.GridBase.create(g);
assert.ok(base instanceof cc.GridBase && !(base instanceof cc.Grid3D));
assert.equal(base.getGridSize().width + "x" + base.getGridSize().height, "4x3");
assert.near(base.getStep().x, win.width / 4, 1e-3);
assert.near(base.getStep().y, win.height / 3, 1e-3);
assert.equal(base.isActive(), false);
base.setReuseGrid("3");
assert.equal(base.getReuseGrid(), 3);
base.setTextureFlipped("");
assert.equal(base.isTextureFlipped(), false);
base.setTextureFlipped("x");
assert.equal(base.isTextureFlipped(), true);
assert.equal(base.initWithSize({ width: 0, height: 3 }), false);

var texture = new cc.Texture2D();
assert.equal(texture.initWithString("Grid", "DejaVu Sans", 24), true);
var onTexture = cc.Grid3D.create(g, texture, true);
assert.ok(onTexture instanceof cc.Grid3D);
assert.equal(onTexture.isTextureFlipped(), true);
assert.near(onTexture.getStep().x, texture.getContentSize().width / 4, 1e-3);
assert.equal(cc.TiledGrid3D.create(g, texture, false) instanceof cc.TiledGrid3D, true);
assert.equal(typeof cc.TiledGrid3D.create(g).getNeedDepthTestForBlit, "undefined");

// `new` on GridBase and PageTurn3D only while the scripts' "initializing"
// is true, and then with no engine object behind it.
assert.throws(function () { return new cc.GridBase(); }, unavailable);
assert.throws(function () { return new cc.PageTurn3D(); }, unavailable);
globalThis.initializing = true;
var bareGrid = new cc.GridBase();
var barePage = new cc.PageTurn3D();
globalThis.initializing = false;
assert.ok(bareGrid instanceof cc.GridBase && barePage instanceof cc.PageTurn3D);
assert.throws(function () { bareGrid.isActive(); }, "js_calyx_GridBase_isActive : Invalid Native Object");
assert.throws(function () { barePage.getGrid(); }, "js_calyx_PageTurn3D_getGrid : Invalid Native Object");

// Script subclasses make their grids through "ctor": inactive, not flipped,
// no reuses, until initialised.
function BaseGrid() { cc.GridBase.prototype.ctor.call(this); }
BaseGrid.prototype = Object.create(cc.GridBase.prototype);
function DepthGrid() { this.ctor(); }
DepthGrid.prototype = Object.create(cc.Grid3D.prototype);
[new BaseGrid(), new DepthGrid()].forEach(function (made) {
    assert.equal([made.isActive(), made.isTextureFlipped(), made.getReuseGrid()].join(), "false,false,0");
});
var depth = new DepthGrid();
assert.equal(depth.getNeedDepthTestForBlit(), false);
depth.setNeedDepthTestForBlit(1);
assert.equal(depth.getNeedDepthTestForBlit(), true);
assert.equal(depth.initWithSize(g), true);
assert.equal(depth.getGridSize().width, 4);

// --- frames: a grid node running Waves3D, a reuse and a stop ---------------------------------

var scene = cc.Scene.create();
var node = cc.NodeGrid.create();
assert.equal(node.getGrid(), null, "no grid before an effect");
node.addChild(cc.LayerColor.create({ r: 200, g: 60, b: 40, a: 255 }, win.width, win.height));
scene.addChild(node);

// What the node's grid is at each step of the sequence.
var marks = {};
function mark(name) {
    return cc.CallFunc.create(function () {
        var grid = node.getGrid();
        marks[name] = { grid: grid, active: grid !== null && grid.isActive() };
    });
}
var size = { width: 8, height: 6 };
node.runAction(cc.Sequence.create(
    mark("before"),
    cc.Waves3D.create(0.25, size, 2, 10),
    mark("afterFirst"),
    cc.DelayTime.create(0.05),
    cc.ReuseGrid.create(1),
    cc.Waves3D.create(0.1, size, 1, 4),
    mark("afterSecond"),
    cc.StopGrid.create(),
    mark("stopped")));

// A tiled fade on a second node: its tile operations work while it runs.
var fadeNode = cc.NodeGrid.create();
fadeNode.addChild(cc.LayerColor.create({ r: 40, g: 60, b: 200, a: 255 }, win.width / 2, win.height / 2));
scene.addChild(fadeNode);
var fade = cc.FadeOutTRTiles.create(0.2, g);
fade.retain();
fadeNode.runAction(fade);

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var during = [];
var tileCalls = 0;
assert.frames(45, function () {
    if (marks.before && !marks.afterFirst) {
        var grid = node.getGrid();
        during.push(grid !== null && grid.isActive() && grid instanceof cc.Grid3D);
        assert.ok(grid === node.getGrid(), "one script object for the node's grid");
    }
    if (fadeNode.getNumberOfRunningActions() > 0) {
        fade.turnOffTile({ x: 0, y: 0 });
        fade.turnOnTile({ x: 3, y: 2 });
        tileCalls += 1;
    }
}, function () {
    assert.equal(marks.before.grid, null);
    assert.ok(during.length >= 10 && during.every(function (ok) { return ok; }), "active all through the effect");
    var grid = marks.afterFirst.grid;
    assert.ok(grid instanceof cc.Grid3D && marks.afterFirst.active, "still active after the effect");
    assert.equal(grid.getGridSize().width + "x" + grid.getGridSize().height, "8x6");
    assert.ok(marks.afterSecond.grid === grid && marks.afterSecond.active, "the reused grid went on");
    assert.equal(grid.getReuseGrid(), 0, "the reuse was taken");
    assert.ok(marks.stopped.grid === grid && !marks.stopped.active, "StopGrid switched it off");
    assert.ok(node.getGrid() === grid && !grid.isActive());

    assert.ok(tileCalls >= 5, "tile operations ran while the fade ran");
    assert.throws(function () { fade.turnOffTile({ x: 0, y: 0 }); },
                  "js_calyx_FadeOutTRTiles_turnOffTile : Error processing arguments");
    fade.release();
    assert.done();
});
