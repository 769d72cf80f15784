// frames: 8
// `new` makes what the maker makes (tools/bindgen/newcheck.py runs this with
// every maker's forms in "script/new-create-forms.js"): for each class and
// each form of its create, the same sample arguments go to cc.X.create, to
// new cc.X, to new of a script subclass without a ctor of its own, to new of
// one whose ctor hands its arguments to this._super, and to an ES class that
// extends cc.X. The objects must be of the same engine class and answer every
// getter alike; a maker that fails or answers null makes `new` throw.
require("script/assert.js");
require("script/new-create-forms.js");

(function () {
"use strict";

var files = cc.FileUtils.getInstance();
var here = files.fullPathForFilename("white.png");
var folder = here.slice(0, here.lastIndexOf("/") + 1);

// A particle plist beside the suite's texture.
files.writeToFile({
    maxParticles: 12, duration: -1, emitterType: 0, particleLifespan: 0.5, particleLifespanVariance: 0,
    angle: 90, angleVariance: 10, speed: 40, speedVariance: 0, gravityx: 0, gravityy: 0,
    sourcePositionx: 0, sourcePositiony: 0, sourcePositionVariancex: 0, sourcePositionVariancey: 0,
    startParticleSize: 4, startParticleSizeVariance: 0, finishParticleSize: 2, finishParticleSizeVariance: 0,
    startColorRed: 1, startColorGreen: 1, startColorBlue: 1, startColorAlpha: 1,
    finishColorRed: 1, finishColorGreen: 1, finishColorBlue: 1, finishColorAlpha: 0,
    blendFuncSource: 770, blendFuncDestination: 771, textureFileName: "white.png"
}, folder + "spark.plist");

// --- sample arguments, by kind and name -------------------------------------------

var IMAGE = "white.png";
var NUMBERS = {
    duration: 1.5, d: 2, t: 1.25, opacity: 128, times: 2, jumps: 3, blinks: 4, waves: 2, twirls: 2,
    capacity: 10, itemWidth: 8, itemHeight: 12, tileWidth: 8, tileHeight: 8, itemsToRender: 10,
    startCharMap: 48, startCharacter: 48, fontSize: 20, width: 40, height: 30, format: 2,
    depthStencilFormat: 0x88F0, orientation: 1, alignment: 1, hAlignment: 1, vAlignment: 1, source: 0, texType: 0,
    tag: 3, percentage: 40, percent: 60, fromPercentage: 10, toPercentage: 90, from: 10, to: 90, seed: 7,
    rows: 3, cols: 4, radius: 12, deltaRadius: 2, amplitude: 5, range: 3, speed: 2, rate: 2.5, period: 0.4,
    tension: 0.5, delayUnits: 2, red: 10, green: 20, blue: 30, deltaRed: 11, deltaGreen: 22, deltaBlue: 33,
    s: 2, sx: 2, sy: 3, sz: 4, dstAngle: 45, dstAngleX: 30, dstAngleY: 60, deltaAngle: 90, deltaAngleZ_X: 15,
    deltaAngleZ_Y: 25, angleZ: 5, deltaAngleZ: 10, angleX: 15, deltaAngleX: 20, fade: 0.5, minSeg: 1, stroke: 6
};
var STRINGS = {
    fontName: "DejaVu Sans", fntFile: "suite.fnt", tmxFile: "map.tmx", plistFile: "spark.plist", mapFile: "map.tga",
    vertexFile: "plain.vsh", fragmentFile: "plain.fsh", charMapFile: "digits.png", key: "opacity",
    eventName: "new_create_event", manifestUrl: "absent.manifest", storagePath: "new-create-storage/",
    string: "123", str: "ab", text: "123", textContent: "yo", stringValue: "42", title: "go", placeholder: "type",
    startCharMap: "0"
};
// Strings naming an image: every file parameter but those above.
function stringFor(name) {
    return STRINGS.hasOwnProperty(name) ? STRINGS[name] : IMAGE;
}

var OBJECT_MAKERS = {
    "cc.ActionInterval": function () { return cc.RotateBy.create(1, 90); },
    "cc.FiniteTimeAction": function () { return cc.DelayTime.create(1); },
    "cc.Animation": function () {
        return cc.Animation.createWithSpriteFrames([cc.SpriteFrame.create(IMAGE, cc.rect(0, 0, 4, 4))], 0.1);
    },
    "cc.AssetsManager": function () { return cc.AssetsManager.create("absent.manifest", "new-create-storage/"); },
    "cc.Label": function () { return cc.Label.createWithSystemFont("hi", "DejaVu Sans", 12); },
    "cc.Layer": function () { return cc.Layer.create(); },
    "cc.MenuItem": function () { return cc.MenuItemFont.create("m"); },
    "cc.Node": function () { return cc.Node.create(); },
    "cc.Scale9Sprite": function () { return cc.Scale9Sprite.create(IMAGE); },
    "cc.Scene": function () { return cc.Scene.create(); },
    "cc.Sprite": function () { return cc.Sprite.create(IMAGE); },
    "cc.SpriteFrame": function () { return cc.SpriteFrame.create(IMAGE, cc.rect(0, 0, 4, 4)); },
    "cc.Texture2D": function () { return cc.Director.getInstance().getTextureCache().addImage(IMAGE); },
    "cc.TMXMapInfo": function () { return cc.TMXMapInfo.create("map.tmx"); },
    "cc.TMXLayerInfo": function () { return cc.TMXMapInfo.create("map.tmx").getLayers()[0]; },
    "cc.TMXTilesetInfo": function () { return cc.TMXMapInfo.create("map.tmx").getTilesets()[0]; }
};

var OBJECTS = {
    userInfo: function () { return { note: "info" }; },
    dataSource: function () {
        return {
            numberOfCellsInTableView: function () { return 3; },
            cellSizeForTable: function () { return { width: 40, height: 10 }; },
            tableCellAtIndex: function (table) { return table.dequeueCell() || cc.TableViewCell.create(); }
        };
    },
    dictionary: function () { return { maxParticles: 8, duration: -1, emitterType: 0, textureFileName: IMAGE }; }
};

// Objects a parameter's name asks for over its class: a button's label is a
// label.
var NAMED_OBJECTS = {
    label: function () { return cc.Label.createWithSystemFont("hi", "DejaVu Sans", 12); }
};

function sample(param) {
    var kind = param.kind;
    var name = param.name;
    if (kind.indexOf("class:") === 0 && NAMED_OBJECTS.hasOwnProperty(name))
        return NAMED_OBJECTS[name]();
    if (kind.indexOf("class:") === 0) {
        var make = OBJECT_MAKERS[kind.slice(6)];
        if (!make)
            throw new Error("no sample object of " + kind.slice(6) + " for " + name);
        return make();
    }
    if (kind.indexOf("array:") === 0) {
        var inner = kind.slice(6);
        if (inner === "point")
            return [cc.p(0, 0), cc.p(10, 20), cc.p(30, 10), cc.p(40, 40)];
        return [sample({ kind: inner, name: name }), sample({ kind: inner, name: name })];
    }
    switch (kind) {
    case "number": return NUMBERS.hasOwnProperty(name) ? NUMBERS[name] : 1;
    case "boolean": return true;
    case "string": return stringFor(name);
    case "point": return cc.p(3, 4);
    case "size": return name === "gridSize" ? cc.size(4, 3) : cc.size(30, 20);
    case "rect": return name === "capInsets" ? cc.rect(1, 1, 2, 2) : cc.rect(0, 0, 8, 8);
    case "colour3": return { r: 200, g: 100, b: 50 };
    case "colour4": return { r: 200, g: 100, b: 50, a: 255 };
    case "vec3": return { x: 10, y: 20, z: 30 };
    case "function": return function () {};
    case "object": return OBJECTS.hasOwnProperty(name) ? OBJECTS[name]() : {};
    case "any": return 5;
    }
    throw new Error("no sample of kind " + kind + " for " + name);
}

// --- what an object answers ------------------------------------------------------

// The engine classes by prototype, to name the class of what getters answer.
var classNames = new Map();
[["cc", cc], ["ccui", typeof ccui === "object" ? ccui : {}]].forEach(function (pair) {
    Object.getOwnPropertyNames(pair[1]).forEach(function (name) {
        var value = pair[1][name];
        if (typeof value === "function" && value.prototype && !classNames.has(value.prototype))
            classNames.set(value.prototype, pair[0] + "." + name);
    });
});
function engineClassOf(obj) {
    for (var proto = Object.getPrototypeOf(obj); proto; proto = Object.getPrototypeOf(proto)) {
        if (classNames.has(proto))
            return { name: classNames.get(proto), proto: proto };
    }
    return { name: "?", proto: null };
}

// Getters whose answers differ between two equal objects by design.
var SKIPPED = { getDescription: true, getReferenceCount: true, getUserObject: true, getUserData: true };

function shown(value, depth) {
    if (value === null || value === undefined)
        return String(value);
    if (typeof value === "number")
        return isFinite(value) ? String(Math.round(value * 1000) / 1000) : String(value);
    if (typeof value === "string" || typeof value === "boolean")
        return JSON.stringify(value);
    if (typeof value === "function")
        return "function";
    if (Array.isArray(value))
        return "[" + value.map(function (v) { return shown(v, depth + 1); }).join(",") + "]";
    if (value.__nativeObj === true)
        return "<" + engineClassOf(value).name + ">";
    if (depth > 2)
        return "{…}";
    return "{" + Object.keys(value).sort().map(function (key) { return key + ":" + shown(value[key], depth + 1); })
        .join(",") + "}";
}

// Every getter of the engine class (names get…/is…/check…, no arguments).
function answers(obj) {
    var cls = engineClassOf(obj);
    var out = { "class": cls.name };
    var seen = {};
    for (var proto = cls.proto; proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
        Object.getOwnPropertyNames(proto).forEach(function (name) {
            if (seen[name] || SKIPPED[name] || !/^(get|is|check)[A-Z]/.test(name))
                return;
            seen[name] = true;
            var fn = Object.getOwnPropertyDescriptor(proto, name).value;
            if (typeof fn !== "function" || fn.length !== 0)
                return;
            try {
                out[name] = shown(fn.call(obj), 0);
            } catch (e) {
                out[name] = "throws " + String(e.message);
            }
        });
    }
    return out;
}

function differences(a, b) {
    var keys = Object.keys(a).concat(Object.keys(b)).filter(function (k, i, all) { return all.indexOf(k) === i; });
    return keys.filter(function (k) { return a[k] !== b[k]; })
        .map(function (k) { return k + ": " + a[k] + " vs " + b[k]; });
}

// --- the table -------------------------------------------------------------------

var problems = [];
var compared = 0;
var made = 0;

function outcome(fn) {
    try {
        var value = fn();
        return { value: value };
    } catch (e) {
        return { error: String(e && e.message) };
    }
}

NEW_CREATE_FORMS.forEach(function (cls) {
    /* jshint evil: true */
    var Class = (0, eval)(cls.reach);
    var maker = Class[cls.maker];
    var Sub = typeof Class.extend === "function" ? Class.extend({ marker: function () { return 42; } }) : null;
    var Passing = Sub ? Class.extend({ ctor: function () { this._super.apply(this, arguments); } }) : null;
    var Modern = null;
    try {
        Modern = (0, eval)("(function (Base) { return class extends Base { marker() { return 43; } }; })")(Class);
    } catch (e) {
        problems.push(cls.path + ": an ES class cannot extend it: " + e.message);
    }
    cls.forms.forEach(function (form) {
        var label = cls.path + "." + cls.maker + "(" + form.map(function (p) { return p.name; }).join(", ") + ")";
        function args() { return form.map(sample); }
        compared += 1;
        var byMaker = outcome(function () { return maker.apply(Class, args()); });
        var ways = [["new", function () { return Reflect.construct(Class, args()); }]];
        if (Sub) {
            ways.push(["new of a subclass", function () { return Reflect.construct(Sub, args()); }]);
            ways.push(["new of a subclass whose ctor passes its arguments on",
                       function () { return Reflect.construct(Passing, args()); }]);
        }
        if (Modern)
            ways.push(["new of an ES subclass", function () { return Reflect.construct(Modern, args()); }]);
        var expected = byMaker.value ? answers(byMaker.value) : null;
        // cc.GLNode.create hands the script the reference the node was made
        // with; the script gives it back.
        if (byMaker.value && cls.path === "cc.GLNode")
            byMaker.value.release();
        if (byMaker.value)
            made += 1;
        else
            console.log("new-create: " + label + " makes nothing of the samples: " +
                        (byMaker.error !== undefined ? byMaker.error : "null"));
        ways.forEach(function (way) {
            var got = outcome(way[1]);
            if (!byMaker.value) {
                // What the maker refuses (or makes nothing of), `new` refuses.
                if (got.error === undefined)
                    problems.push(label + ": " + way[0] + " made an object where the maker " +
                                  (byMaker.error !== undefined ? "threw " + byMaker.error : "answered null"));
                return;
            }
            if (got.error !== undefined) {
                problems.push(label + ": " + way[0] + " threw " + got.error);
                return;
            }
            var diff = differences(expected, answers(got.value));
            if (diff.length)
                problems.push(label + ": " + way[0] + " differs: " + diff.join("; "));
            if (way[0] === "new of a subclass" && !(got.value instanceof Sub && got.value.marker() === 42))
                problems.push(label + ": " + way[0] + " is not of the subclass");
            if (way[0] === "new of an ES subclass" && !(got.value instanceof Modern && got.value.marker() === 43))
                problems.push(label + ": " + way[0] + " is not of the subclass");
        });
    });
});

// Arguments nothing takes (a maker that takes none, no "_ctor"): the object
// is made as create() makes it, and the log says so once per class
// (newcheck.py reads the line).
var unused = [new cc.Node(1, 2), new cc.Node(3, 4)];
assert.ok(unused.every(function (node) { return node instanceof cc.Node && node.getChildrenCount() === 0; }));
var window = cc.Director.getInstance().getWinSize();
var layer = new cc.Layer("surplus");
assert.equal(layer.getContentSize().width, window.width, "made as create() makes it");

console.log("new-create: " + compared + " forms, " + made + " made by their maker, " + problems.length +
            " problems");
problems.forEach(function (p) { console.log("new-create problem: " + p); });
assert.equal(problems.length, 0, "new and the maker differ (see the lines above)");
// Samples that stop making objects would hollow the table out.
assert.equal(made, compared, "every form makes an object of its samples");
assert.done();
})();
