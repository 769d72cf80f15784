// frames: 8
// Refusals a script can catch: natives that refuse their arguments (an
// abstract class made with `new`, a count they do not take, a value of the
// wrong kind, an array longer than the engine reads, a script file that is
// not there) raise an error with a message, so the caller's `catch` and
// `finally` run, at the top of the game and inside a scheduled callback
// alike. The binding sweep (sweep.js) checks every native so with hostile
// values; these are the reported cases, each with what its message says.
require("script/assert.js");

function sparse(length) {
    var array = [];
    array.length = length;
    return array;
}
var red = cc.color(255, 0, 0, 255);
// Engine objects made in each call: one nothing holds goes with the frame.
function drawNode() { return cc.DrawNode.create(); }
function touchEvent() { return new cc.EventTouch(); }
var longer = "more than the 1048576 the engine takes; refused";
var calls = [
    ["drawPoly with 1,048,577 points", function () {
        drawNode().drawPoly(new Array(1048577).fill(cc.p(1, 2)), red, 1, red);
    }, "js_calyx_CCDrawNode_drawPolygon: an array of 1048577 elements is " + longer],
    ["drawPoly with a sparse array of length 2^32 - 1", function () {
        drawNode().drawPoly(sparse(4294967295), red, 1, red);
    }, "js_calyx_CCDrawNode_drawPolygon: an array of 4294967295 elements is " + longer],
    ["setTouches with a number", function () { touchEvent().setTouches(42); },
     "js_calyx_EventTouch_setTouches : the touches must be an array of cc.Touch objects"],
    ["setTouches with an object", function () { touchEvent().setTouches({ 0: null, length: 1 }); },
     "js_calyx_EventTouch_setTouches : the touches must be an array of cc.Touch objects"],
    ["setTouches with an over-long array", function () { touchEvent().setTouches(sparse(1048577)); },
     "js_calyx_EventTouch_setTouches: an array of 1048577 elements is " + longer],
    ["setObjects with an over-long array (a value list)", function () {
        new cc.TMXObjectGroup().setObjects(sparse(4294967295));
    }, "jsval_to_ccvaluevector: an array of 4294967295 elements is " + longer],
    ["resumeTargets with an over-long array (engine objects)", function () {
        cc.director.getActionManager().resumeTargets(sparse(1048577));
    }, "jsval_to_ccvector: an array of 1048577 elements is " + longer],
    ["setSearchPaths with an over-long array (strings)", function () {
        cc.FileUtils.getInstance().setSearchPaths(sparse(1048577));
    }, "jsval_to_string_vector: an array of 1048577 elements is " + longer],
    // The boot script's menu makers refuse such an array before walking it.
    ["cc.Menu.create with a sparse array of length 2^32 - 1", function () { cc.Menu.create(sparse(4294967295)); },
     "cc.Menu.create: an array of 4294967295 elements is " + longer],
    ["cc.MenuItemToggle.create with an over-long array", function () { cc.MenuItemToggle.create(sparse(1048577)); },
     "cc.MenuItemToggle.create: an array of 1048577 elements is " + longer],
    // The natives behind them refuse it too.
    ["cc.Menu._create with an over-long array", function () { cc.Menu._create(sparse(1048577)); },
     "js_calyx_Menu_create: an array of 1048577 elements is " + longer],
    ["cc.MenuItemToggle._create with an over-long array", function () { cc.MenuItemToggle._create(sparse(1048577)); },
     "js_calyx_MenuItemToggle_create: an array of 1048577 elements is " + longer],
    ["new cc.Action", function () { new cc.Action(); }, "cc.Action is abstract: "],
    ["new cc.ActionInterval", function () { new cc.ActionInterval(); }, "cc.ActionInterval is abstract: "],
    ["new cc.Director", function () { new cc.Director(); }, "cc.Director is abstract: "],
    ["new plugin.PluginManager", function () { new plugin.PluginManager(); }, "plugin.PluginManager is abstract: "],
    ["new qil.Common", function () { new qil.Common(); }, "qil.Common is abstract: "],
    ["addGCRootObject without an object", function () { __jsc__.addGCRootObject(); },
     "wrong number of arguments: 0, was expecting 1"],
    ["removeGCRootObject with two", function () { __jsc__.removeGCRootObject({}, {}); },
     "wrong number of arguments: 2, was expecting 1"],
    ["require of a file that is not there", function () { require("nowhere/missing.js"); },
     "require: no script file \"nowhere/missing.js\" was found"],
    ["executeScript of a file that does not compile", function () { executeScript("broken.js"); },
     "expected expression"],
    ["setRequestHeader with one argument", function () { new XMLHttpRequest().setRequestHeader("a"); },
     "invalid call: setRequestHeader needs a field and a value"],
    ["a reader's load without a file", function () { cc._Reader.create().load(); },
     "wrong number of arguments: 0, was expecting 1 or 2 or 3"],
    ["a reader's loadScene with four", function () {
        cc._Reader.loadScene.call(cc._Reader.create(), "a.ccbi", null, cc.size(1, 1), 4);
    }, "wrong number of arguments: 4, was expecting 1 or 2 or 3"],
    ["setCompletedAnimationCallback without a target", function () {
        new cc.BuilderAnimationManager().setCompletedAnimationCallback();
    }, "wrong number of arguments: 0, was expecting 1 or 2"],
    ["isDebugMode with an argument", function () { qil.Common.getInstance().isDebugMode(1); },
     "wrong number of arguments: 1, was expecting 0"],
    ["saveImage of a number", function () { qil.Common.getInstance().saveImage(1, "shot.png"); },
     "Error processing arguments"]
];

// Runs every call under try/catch/finally: the calls that came back (their
// finally ran) and what each caught.
function runAll() {
    var back = 0;
    calls.forEach(function (call) {
        var caught = null;
        try {
            call[1]();
        } catch (e) {
            caught = e;
        } finally {
            back += 1;
        }
        assert.ok(caught instanceof Error, call[0] + ": an error is raised");
        assert.ok(String(caught.message).indexOf(call[2]) >= 0,
                  call[0] + ": " + JSON.stringify(caught.message) + " says " + JSON.stringify(call[2]));
    });
    return back;
}

assert.equal(runAll(), calls.length, "at the top of the game");
// The refused search paths are the game's as before.
assert.ok(cc.FileUtils.getInstance().getSearchPaths().length > 0);

var scene = new cc.Scene();
cc.director.runWithScene(scene);
var inCallback = -1;
scene.scheduleOnce(function () { inCallback = runAll(); }, 0);
assert.frames(4, null, function () {
    assert.equal(inCallback, calls.length, "inside a scheduled callback");
    assert.done();
});
