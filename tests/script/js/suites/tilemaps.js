// frames: 12
// TMX tile maps from script: a map of the suite's folder (map.tmx over
// tiles.png) read through the map, its layers, object groups and records;
// tiles read and edited, also outside the layer and after releaseMap; the
// failure texts of the natives' argument forms; records made by `new`; and
// frames that draw the map while its tiles change.
require("script/assert.js");

var director = cc.Director.getInstance();

// --- the map and what it holds ---------------------------------------------------------------

var map = cc.TMXTiledMap.create("map.tmx");
assert.ok(map instanceof cc.TMXTiledMap && map instanceof cc.Node, "a map node");
assert.equal(map.getMapSize().width, 3);
assert.equal(map.getMapSize().height, 2);
assert.equal(map.getTileSize().width, 8);
assert.equal(map.getMapOrientation(), 0);
assert.equal(map.getChildrenCount(), 1, "the invisible layer makes no node");
assert.equal(map.getLayer("hidden"), null);
assert.equal(map.getLayer("nothing"), null);

assert.equal(map.getProperty("music"), "calm.ogg");
assert.equal(map.getProperty("absent"), null);
var props = map.getProperties();
assert.ok(props !== map.getProperties() && props.music === "calm.ogg", "a new object on every call");
assert.equal(map.getPropertiesForGID(2).solid, "yes", "tile id 1 of the tileset is GID 2");
assert.equal(map.getPropertiesForGID(4), null);

var spawns = map.getObjectGroup("spawns");
assert.ok(spawns instanceof cc.TMXObjectGroup);
assert.equal(map.getObjectGroup("nobody"), null);
assert.equal(map.getObjectGroups().length, 1);
assert.ok(map.getObjectGroups()[0] === spawns, "one script object per group");
assert.equal(spawns.getGroupName(), "spawns");
assert.equal(spawns.getProperty("team"), "red");
assert.equal(spawns.getProperty("absent"), null);
var hero = spawns.getObject("hero");
// The y axis turns upward: 2 rows of 8 - 4 - 4.
assert.equal(hero.x, 8);
assert.equal(hero.y, 8);
assert.equal(Object.keys(spawns.getObject("nobody")).length, 0);
assert.throws(function () { spawns.setObjects(null); }, "js_calyx_TMXObjectGroup_setObjects : Error processing arguments");
assert.throws(function () { spawns.getObjects(1); }, "js_calyx_TMXObjectGroup_getObjects : wrong number of arguments");
assert.equal(spawns.getObjects().length, 1, "a failed setter leaves the objects");

// --- the layer: tiles, flags, positions --------------------------------------------------------

var ground = map.getLayer("ground");
assert.ok(ground instanceof cc.TMXLayer && ground instanceof cc.SpriteBatchNode);
assert.equal(ground.getLayerName(), "ground");
assert.equal(ground.getLayerSize().width, 3);
assert.equal(ground.getMapTileSize().height, 8);
assert.equal(ground.getProperty("depth"), "1");
assert.equal(ground.getProperty("absent"), null);
assert.ok(ground.getTileSet() instanceof cc.TMXTilesetInfo && ground.getTileSet() === ground.getTileSet());

// Cell (1, 0) holds GID 2 flipped horizontally.
assert.equal(ground.getTileGIDAt({ x: 1, y: 0 }), 2, "the GID without its flag bits");
assert.equal(ground.getTileFlagsAt({ x: 1, y: 0 }), 2147483648);
assert.equal(ground.getTileFlagsAt({ x: 0, y: 0 }), 0);
var tiles = ground.getTiles();
assert.ok(tiles instanceof Uint32Array);
assert.equal(Array.prototype.join.call(tiles, ","), "1,2147483650,3,0,5,6", "storage order, flags kept");
assert.equal(ground.getPositionAt({ x: 1, y: 0 }).x, 8);
assert.equal(ground.getPositionAt({ x: 1, y: 0 }).y, 8);

var sprite = ground.getTileAt({ x: 2, y: 1 });
assert.ok(sprite instanceof cc.Sprite);
assert.ok(ground.getTileAt({ x: 2, y: 1 }) === sprite, "one sprite per tile");
assert.equal(ground.getTileAt({ x: 0, y: 1 }), null, "an empty cell has no sprite");

// Edits: a new tile, a flipped tile replaced without flags, flags given, removal.
ground.setTileGID(4, { x: 0, y: 1 });
assert.equal(ground.getTileGIDAt({ x: 0, y: 1 }), 4);
ground.setTileGID(7, { x: 1, y: 0 });
assert.equal(ground.getTileFlagsAt({ x: 1, y: 0 }), 0, "two arguments store no flags");
ground.setTileGID(7, { x: 2, y: 0 }, 0x40000000);
assert.equal(ground.getTileGIDAt({ x: 2, y: 0 }), 7);
assert.equal(ground.getTileFlagsAt({ x: 2, y: 0 }), 1073741824);
ground.setTileGID(0, { x: 2, y: 1 });
assert.equal(ground.getTileAt({ x: 2, y: 1 }), null, "GID 0 empties the cell");
assert.equal(sprite.getParent(), null, "its sprite left the layer");
ground.removeTileAt({ x: 0, y: 0 });
assert.equal(ground.getTileGIDAt({ x: 0, y: 0 }), 0);
assert.equal(Array.prototype.join.call(ground.getTiles(), ","), "0,7,1073741831,4,5,0");

// Outside the layer: reads answer 0 or null, writes change nothing.
[{ x: 3, y: 0 }, { x: -1, y: 0 }, { x: 0, y: 2 }, { x: 1e9, y: 1e9 }, { x: NaN, y: 0 }].forEach(function (p) {
    assert.equal(ground.getTileGIDAt(p), 0);
    assert.equal(ground.getTileFlagsAt(p), 0);
    assert.equal(ground.getTileAt(p), null);
    ground.setTileGID(3, p);
    ground.removeTileAt(p);
});
assert.equal(ground.getTileFlagsAt("junk"), 0, "a point that does not convert reads cell (0, 0)");
// A larger layer size does not reach past the data.
ground.setLayerSize({ width: 100, height: 100 });
assert.equal(ground.getTiles().length, 6);
assert.equal(ground.getTileGIDAt({ x: 50, y: 50 }), 0);
ground.setTileGID(3, { x: 50, y: 50 });
ground.setLayerSize({ width: 3, height: 2 });
assert.equal(Array.prototype.join.call(ground.getTiles(), ","), "0,7,1073741831,4,5,0");

// --- failure texts -----------------------------------------------------------------------------

assert.throws(function () { ground.getTileGIDAt({ x: 0, y: 0 }, 1); },
    "js_calyx_TMXLayer_getTileGIDAt : Error processing arguments");
assert.throws(function () { ground.getTileGIDAt(); },
    "js_calyx_TMXLayer_getTileGIDAt : wrong number of arguments: 0, was expecting 1");
assert.throws(function () { ground.setTileGID("abc", { x: 0, y: 0 }); },
    "js_calyx_TMXLayer_setTileGID : wrong number of arguments");
assert.throws(function () { ground.setTileGID(1, { x: 0, y: 0 }, 0, 0); },
    "js_calyx_TMXLayer_setTileGID : wrong number of arguments");
assert.throws(function () { ground.setTiles([1, 2]); }, "js_calyx_TMXLayer_setTiles : Error processing arguments");
assert.throws(function () { ground.getTileFlagsAt(); }, "wrong number of arguments");
// The declared lengths scripts see, whatever count the natives accept.
assert.equal(cc.TMXLayer.prototype.getTileFlagsAt.length, 2);
assert.equal(cc.TMXLayer.prototype.getTiles.length, 0);
assert.throws(function () { ground.getTiles(1); }, "wrong number of arguments: 1, was expecting 0");
assert.throws(function () { cc.TMXLayer.prototype.getTileFlagsAt.call({}, { x: 0, y: 0 }); }, "Invalid Native Object");
assert.throws(function () { cc.TMXLayer.prototype.getTiles.call(map); }, "Invalid Native Object");
assert.throws(function () { map.getObjectGroups(1); }, "js_calyx_TMXTiledMap_getObjectGroups : wrong number of arguments");
assert.throws(function () { map.getTileSize(1); },
    "js_calyx_TMXTiledMap_getTileSize : wrong number of arguments: 1, was expecting 0");
assert.throws(function () { map.getPropertiesForGID(); },
    "js_calyx_TMXTiledMap_getPropertiesForGID : wrong number of arguments");
assert.throws(function () { map.getPropertiesForGID(2, 5); },
    "js_calyx_TMXTiledMap_getPropertiesForGID : wrong number of arguments");
assert.throws(function () { map.getPropertiesForGID(2, {}); }, "Invalid Native Object");
// The two-argument form only says whether the tile has properties.
assert.equal(map.getPropertiesForGID(2, ground), true);
assert.equal(map.getPropertiesForGID(4, ground), false);
assert.throws(function () { map.setObjectGroups(5); }, "js_calyx_TMXTiledMap_setObjectGroups : Error processing arguments");
assert.throws(function () { cc.TMXTiledMap.create(); }, "js_calyx_TMXTiledMap_create : wrong number of arguments");
assert.equal(cc.TMXTiledMap.create("absent.tmx"), null, "a map that cannot be read is null, nothing raised");

// --- layers and records made from script -------------------------------------------------------

var bare = new cc.TMXLayer();
assert.equal(bare.getTileSet(), null);
assert.equal(bare.getTileGIDAt({ x: 0, y: 0 }), 0, "no data: tiles read as empty");
assert.equal(bare.getTiles().length, 0);
bare.setTileGID(1, { x: 0, y: 0 });
bare.setupTiles();
assert.throws(function () { bare.setTileSet(null); }, "js_calyx_TMXLayer_setTileSet : Error processing arguments");
assert.throws(function () { bare.setTileSet({}); }, "Invalid Native Object");
assert.throws(function () { bare.setTileSet(map); }, "Invalid Native Object", "a node is no tileset");

var info = cc.TMXMapInfo.create("map.tmx");
assert.ok(info instanceof cc.TMXMapInfo);
assert.equal(cc.TMXMapInfo.create("absent.tmx"), null);
assert.throws(function () { cc.TMXMapInfo.create(); }, "js_calyx_TMXMapInfo_create : wrong number of arguments");
var layers = info.getLayers();
assert.equal(layers.length, 2);
assert.ok(layers !== info.getLayers() && layers[0] === info.getLayers()[0], "new arrays of the same records");
var tileset = info.getTilesets()[0];
var plain = tileset.getRectForGID(2);
var flipped = tileset.getRectForGID(2 + 0x80000000);
assert.equal(JSON.stringify(flipped), JSON.stringify(plain), "flag bits do not move the rectangle");
assert.equal(plain.width, 8);
assert.throws(function () { info.setLayers(null); }, "js_calyx_TMXMapInfo_setLayers : Error processing arguments");
info.setLayers([layers[1], {}]);
assert.equal(info.getLayers().length, 1, "elements without a record are left out");
// The record the list let go of is gone with it.
assert.throws(function () { layers[0].getProperties(); }, "js_calyx_TMXLayerInfo_getProperties : Invalid Native Object");
layers[1].setProperties({ depth: "2" });
assert.equal(layers[1].getProperties().depth, "2");
layers[1].setProperties(undefined);
assert.equal(Object.keys(layers[1].getProperties()).length, 0);

// A layer made from the records: the hidden layer's data, drawn from the tileset.
var made = cc.TMXLayer.create(tileset, layers[1], info);
assert.ok(made instanceof cc.TMXLayer);
made.setupTiles();
assert.equal(made.getTileGIDAt({ x: 2, y: 1 }), 1);
// Its record gave its data away: a second layer from it has none.
var second = cc.TMXLayer.create(tileset, layers[1], info);
assert.equal(second.getTiles().length, 0);
assert.throws(function () { cc.TMXLayer.create(tileset, layers[1]); }, "js_calyx_TMXLayer_create : wrong number of arguments");
assert.throws(function () { cc.TMXLayer.create(tileset, layers[1], null); },
    "js_calyx_TMXLayer_create : Error processing arguments");
assert.throws(function () { made.initWithTilesetInfo(tileset, layers[1]); },
    "js_calyx_TMXLayer_initWithTilesetInfo : wrong number of arguments: 2, was expecting 3");

var empty = new cc.TMXTiledMap();
assert.equal(empty.getMapSize().width, 0);
assert.equal(empty.initWithTMXFile("map.tmx"), true);
assert.equal(empty.getLayer("ground").getTileGIDAt({ x: 0, y: 0 }), 1);
empty.setProperties(undefined);
assert.equal(empty.getProperty("music"), null);
empty.setObjectGroups([spawns, 5]);
assert.equal(empty.getObjectGroups().length, 1);

// A record held only by the script goes with the frame it was made in.
var loose = new cc.TMXObjectGroup();
loose.setGroupName("loose");
assert.equal(loose.getGroupName(), "loose");
loose.setProperties({ team: "blue" });
assert.equal(loose.getProperty("team"), "blue");
loose.setProperties(null);
assert.equal(loose.getProperty("team"), null, "null empties the properties");

// --- frames: the map drawn while its tiles change; then released data --------------------------

var scene = cc.Scene.create();
scene.addChild(map);
scene.addChild(made);
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var kept = ground.getTileAt({ x: 1, y: 1 });
assert.frames(6, function (frame) {
    ground.setTileGID(1 + frame % 8, { x: frame % 3, y: 1 }, frame % 2 ? 0x80000000 : 0);
    assert.ok(ground.getTileAt({ x: 1, y: 1 }) === kept || frame % 3 === 1, "the layer keeps its tile sprites");
}, function () {
    assert.throws(function () { loose.getGroupName(); }, "js_calyx_TMXObjectGroup_getGroupName : Invalid Native Object");
    ground.releaseMap();
    assert.equal(ground.getTiles().length, 0);
    assert.equal(ground.getTileGIDAt({ x: 0, y: 0 }), 0);
    assert.equal(ground.getTileFlagsAt({ x: 0, y: 0 }), 0);
    assert.equal(ground.getTileAt({ x: 1, y: 0 }), null);
    ground.setTileGID(2, { x: 1, y: 0 });
    ground.removeTileAt({ x: 1, y: 0 });
    assert.frames(2, null, function () {
        assert.done();
    });
});
