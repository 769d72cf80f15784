// frames: 12
// The parallax node and the tile-map atlas from script: a parallax node
// inside a moved parent whose children follow its absolute movement at their
// ratios and offsets frame after frame; a tile sheet drawn into a render
// texture and saved by the suite, then a tile-map atlas made from it and the
// suite's TGA map, its cells read and edited; and the failure texts of both.
require("script/assert.js");

var director = cc.Director.getInstance();
var files = cc.FileUtils.getInstance();
var scene = new cc.Scene();
var origin = { x: 0, y: 0 };

// --- parallax node: factories and failures ----------------------------------

var made = cc.ParallaxNode.create();
assert.ok(made instanceof cc.ParallaxNode && made instanceof cc.Node);
assert.ok(new cc.ParallaxNode() instanceof cc.ParallaxNode);
assert.equal(made.getParallaxArray(), null, "the parallax list has no script form");
assert.throws(function () { made.getParallaxArray(1); },
    "js_calyx_ParallaxNode_getParallaxArray : wrong number of arguments");
assert.throws(function () { made.setParallaxArray([]); },
    "js_calyx_ParallaxNode_setParallaxArray : Error processing arguments");
assert.throws(function () { made.setParallaxArray(null, 1); },
    "js_calyx_ParallaxNode_setParallaxArray : wrong number of arguments: 2, was expecting 1");
assert.throws(function () { made.addChild(null, 0, origin, origin); },
    "js_calyx_ParallaxNode_addChild : Error processing arguments");
assert.throws(function () { made.addChild({}, 0, origin, origin); }, "Invalid Native Object");
assert.throws(function () { made.addChild(cc.DelayTime.create(1), 0, origin, origin); }, "Invalid Native Object",
    "an engine object that is no node");
assert.throws(function () { made.addChild(new cc.Node(), 0, origin); },
    "js_calyx_ParallaxNode_addChild : wrong number of arguments: 3, was expecting 4");
assert.throws(function () { cc.ParallaxNode.create(1); }, "js_calyx_ParallaxNode_create : wrong number of arguments");
assert.throws(function () { cc.ParallaxNode.prototype.removeAllChildrenWithCleanup.call({}, true); },
    "js_calyx_ParallaxNode_removeAllChildrenWithCleanup : Invalid Native Object");
assert.equal(made.getChildrenCount(), 0, "failed calls add nothing");

// Removing without cleanup (the empty string is false) keeps the child's
// actions and empties the parallax list, so the child can come back once.
var returning = new cc.Node();
returning.runAction(cc.DelayTime.create(10));
made.addChild(returning, 1, { x: 1, y: 1 }, origin);
made.removeAllChildrenWithCleanup("");
assert.equal(made.getChildrenCount(), 0);
assert.equal(returning.getNumberOfRunningActions(), 1, "no cleanup");
made.addChild(returning, 1, { x: 1, y: 1 }, origin);
assert.equal(made.getChildrenCount(), 1);
made.removeAllChildrenWithCleanup(true);
assert.equal(returning.getNumberOfRunningActions(), 0, "cleanup stops the actions");

// --- parallax node across frames ------------------------------------------------

// The parallax node sits in a holder: its absolute position is the sum.
var holder = new cc.Node();
holder.setPosition(100, 50);
scene.addChild(holder);
var parallax = cc.ParallaxNode.create();
holder.addChild(parallax);
var layers = [
    { node: new cc.Node(), ratio: { x: 0.5, y: 0 }, offset: { x: 10, y: 20 } },
    { node: new cc.Node(), ratio: { x: 2, y: 1 }, offset: { x: 0, y: -5 } },
    { node: new cc.Node(), ratio: { x: 1, y: 1 }, offset: { x: 7, y: 7 } }
];
layers.forEach(function (layer, i) {
    parallax.addChild(layer.node, i - 1, layer.ratio, layer.offset);
});
assert.equal(parallax.getChildrenCount(), 3);

// A child sits at offset + absolute x ratio - absolute (in the parallax
// node's space), as of the last frame drawn.
function checkLayers(absolute, when) {
    layers.forEach(function (layer, i) {
        var p = layer.node.getPosition();
        assert.near(p.x, layer.offset.x + absolute.x * layer.ratio.x - absolute.x, 1e-3, when + ", layer " + i + " x");
        assert.near(p.y, layer.offset.y + absolute.y * layer.ratio.y - absolute.y, 1e-3, when + ", layer " + i + " y");
    });
}

// --- tile-map atlas: failures before any map --------------------------------------

var empty = new cc.TileMapAtlas();
assert.ok(empty instanceof cc.TileMapAtlas && empty instanceof cc.AtlasNode && empty instanceof cc.Node);
assert.equal(JSON.stringify(empty.getTileAt({ x: 0, y: 0 })), JSON.stringify({ r: 0, g: 0, b: 0 }),
    "no map reads black");
empty.setTile({ r: 1, g: 0, b: 0 }, { x: 0, y: 0 });
assert.equal(empty.getTGAInfo(), null);
assert.throws(function () { empty.setTGAInfo(null); }, "js_calyx_TileMapAtlas_setTGAInfo : Error processing arguments");
assert.throws(function () { empty.setTGAInfo({}); }, "js_calyx_TileMapAtlas_setTGAInfo : Error processing arguments");
assert.throws(function () { empty.setTGAInfo(); },
    "js_calyx_TileMapAtlas_setTGAInfo : wrong number of arguments: 0, was expecting 1");
assert.throws(function () { empty.setTile({ r: 1, g: 0, b: 0 }); },
    "js_calyx_TileMapAtlas_setTile : wrong number of arguments: 1, was expecting 2");
assert.throws(function () { empty.initWithTileFile("sheet.png", "map.tga", "wide", 8); },
    "js_calyx_TileMapAtlas_initWithTileFile : Error processing arguments");
assert.throws(function () { cc.TileMapAtlas.create("sheet.png", "map.tga", 8); },
    "js_calyx_TileMapAtlas_create : wrong number of arguments");
assert.throws(function () { cc.TileMapAtlas.prototype.getTileAt.call(cc.TileMapAtlas.prototype, origin); },
    "js_calyx_TileMapAtlas_getTileAt : Invalid Native Object");
assert.throws(function () { cc.TileMapAtlas.prototype.releaseMap.call(new cc.Node()); },
    "js_calyx_TileMapAtlas_releaseMap : Invalid Native Object");

// --- the tile sheet: four 8 x 8 tiles (white, red, green, blue) saved as PNG ------

var sheetPath = files.getWritablePath() + "sheet.png";
var tileColours = [
    { r: 255, g: 255, b: 255, a: 255 }, { r: 255, g: 0, b: 0, a: 255 },
    { r: 0, g: 255, b: 0, a: 255 }, { r: 0, g: 0, b: 255, a: 255 }
];
var sheetCanvas = cc.RenderTexture.create(32, 8);
// Shown in a corner: the scene holds it, and its save runs with its drawing.
sheetCanvas.setScale(4);
sheetCanvas.setPosition(80, 580);
scene.addChild(sheetCanvas);
var sheetSaved = false;

var atlas = null;
function makeAtlas() {
    assert.equal(cc.TileMapAtlas.create(sheetPath, "absent.tga", 8, 8), null, "a missing map");
    assert.equal(cc.TileMapAtlas.create(sheetPath, "map.tga", 0, 8), null, "an empty tile");
    assert.equal(cc.TileMapAtlas.create("absent.png", "map.tga", 8, 8), null, "a missing sheet");

    atlas = cc.TileMapAtlas.create(sheetPath, "map.tga", 8, 8);
    assert.ok(atlas instanceof cc.TileMapAtlas);
    assert.equal(atlas.getQuadsToDraw(), 6, "one quad per cell with red above 0");
    assert.equal(atlas.getContentSize().width, 32);
    assert.equal(atlas.getContentSize().height, 24);
    assert.equal(atlas.getTGAInfo(), null, "the record has no script form");
    assert.equal(JSON.stringify(atlas.getTileAt({ x: 1, y: 2 })), JSON.stringify({ r: 3, g: 41, b: 52 }));
    assert.equal(JSON.stringify(atlas.getTileAt({ x: 3, y: 0 })), JSON.stringify({ r: 0, g: 43, b: 50 }));
    assert.equal(JSON.stringify(atlas.getTileAt({ x: 4, y: 0 })), JSON.stringify({ r: 0, g: 0, b: 0 }),
        "outside the map reads black");
    atlas.setTile({ r: 2, g: 1, b: 1 }, { x: 1, y: 2 });
    assert.equal(JSON.stringify(atlas.getTileAt({ x: 1, y: 2 })), JSON.stringify({ r: 2, g: 1, b: 1 }));
    atlas.setTile({ r: 1, g: 0, b: 0 }, { x: 0, y: 1 });
    assert.equal(atlas.getTileAt({ x: 0, y: 1 }).r, 0, "an empty cell stays empty");
    atlas.setTile({ r: 1, g: 0, b: 0 }, { x: 9, y: 9 });

    // The same map through `new` and the initialiser.
    var second = new cc.TileMapAtlas();
    assert.ok(second.initWithTileFile(sheetPath, "map.tga", 8, 8));
    assert.equal(second.getTileAt({ x: 3, y: 1 }).r, 1);
    second.releaseMap();
    assert.equal(second.getTileAt({ x: 3, y: 1 }).r, 0, "released: reads black");
    assert.equal(second.getQuadsToDraw(), 6, "the quads stay");

    atlas.setScale(4);
    atlas.setAnchorPoint(0, 0);
    atlas.setPosition(400, 100);
    scene.addChild(atlas);
}

if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

// --- the frames ---------------------------------------------------------------

var absolute = { x: 100, y: 50 };
var drawn = null;
assert.frames(11, function (frame) {
    if (frame === 1) {
        sheetCanvas.begin();
        tileColours.forEach(function (colour, i) {
            var tile = cc.LayerColor.create(colour, 8, 8);
            tile.setPosition(i * 8, 0);
            tile.visit();
        });
        sheetCanvas.end();
        assert.ok(sheetCanvas.saveToFile("sheet.png", 1, true, function () { sheetSaved = true; }));
    }
    // The save's callback comes after the frame that drew the sheet.
    if (sheetSaved && atlas === null) {
        assert.ok(files.isFileExist(sheetPath), "the sheet is written");
        makeAtlas();
    }
    // Positions follow the parallax node's absolute position at the last draw.
    if (drawn)
        checkLayers(drawn, "frame " + frame);
    parallax.setPosition(parallax.getPosition().x + 12, parallax.getPosition().y + (frame % 2 ? 5 : -3));
    if (frame === 6)
        holder.setPosition(60, 80);
    var p = parallax.getPosition();
    var h = holder.getPosition();
    drawn = { x: h.x + p.x, y: h.y + p.y };
}, function () {
    assert.ok(atlas !== null && atlas.getParent() === scene, "the atlas was made");
    assert.done();
});
