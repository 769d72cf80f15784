// frames: 160
// Scene transitions from scripts: every class and how it is made, the forms
// and failure texts of the creates, and the lifecycle of the two scenes
// across the frames of transitions the director runs, with input off while
// one runs.
require("script/assert.js");

var director = cc.director;
var dispatcher = director.getEventDispatcher();
var frame = function () { return director.getTotalFrames(); };

// --- the classes ------------------------------------------------------------

// Each class with its parent class; all are made by create(duration, scene)
// and by `new`.
var classes = [
    ["TransitionScene", "Scene"],
    ["TransitionRotoZoom", "TransitionScene"],
    ["TransitionJumpZoom", "TransitionScene"],
    ["TransitionMoveInL", "TransitionScene"],
    ["TransitionMoveInR", "TransitionMoveInL"],
    ["TransitionMoveInT", "TransitionMoveInL"],
    ["TransitionMoveInB", "TransitionMoveInL"],
    ["TransitionSlideInL", "TransitionScene"],
    ["TransitionSlideInR", "TransitionSlideInL"],
    ["TransitionSlideInB", "TransitionSlideInL"],
    ["TransitionSlideInT", "TransitionSlideInL"],
    ["TransitionShrinkGrow", "TransitionScene"],
    ["TransitionFlipX", "TransitionSceneOriented"],
    ["TransitionFlipY", "TransitionSceneOriented"],
    ["TransitionFlipAngular", "TransitionSceneOriented"],
    ["TransitionZoomFlipX", "TransitionSceneOriented"],
    ["TransitionZoomFlipY", "TransitionSceneOriented"],
    ["TransitionZoomFlipAngular", "TransitionSceneOriented"],
    ["TransitionFade", "TransitionScene"],
    ["TransitionCrossFade", "TransitionScene"],
    ["TransitionTurnOffTiles", "TransitionScene"],
    ["TransitionSplitCols", "TransitionScene"],
    ["TransitionSplitRows", "TransitionSplitCols"],
    ["TransitionFadeTR", "TransitionScene"],
    ["TransitionFadeBL", "TransitionFadeTR"],
    ["TransitionFadeUp", "TransitionFadeTR"],
    ["TransitionFadeDown", "TransitionFadeTR"],
    ["TransitionProgress", "TransitionScene"],
    ["TransitionProgressRadialCCW", "TransitionProgress"],
    ["TransitionProgressRadialCW", "TransitionProgress"],
    ["TransitionProgressHorizontal", "TransitionProgress"],
    ["TransitionProgressVertical", "TransitionProgress"],
    ["TransitionProgressInOut", "TransitionProgress"],
    ["TransitionProgressOutIn", "TransitionProgress"]
];
var s = new cc.Scene();
classes.forEach(function (entry) {
    var Class = cc[entry[0]];
    assert.ok(typeof Class === "function", entry[0] + " is registered");
    assert.ok(Object.getPrototypeOf(Class.prototype) === cc[entry[1]].prototype, entry[0] + " extends " + entry[1]);
    assert.equal(Class.create.length, 2, entry[0] + ".create takes two arguments at least");
    var made = Class.create(0.5, s);
    assert.ok(made instanceof Class && made instanceof cc.TransitionScene, entry[0] + ".create");
    assert.ok(new Class() instanceof Class, "new " + entry[0]);
    assert.equal(Object.prototype.hasOwnProperty.call(Class.prototype, "ctor"), entry[0] === "TransitionScene",
        "only TransitionScene has a ctor of its own");
});
// Two more classes take a third argument.
assert.ok(Object.getPrototypeOf(cc.TransitionSceneOriented.prototype) === cc.TransitionScene.prototype);
assert.ok(Object.getPrototypeOf(cc.TransitionPageTurn.prototype) === cc.TransitionScene.prototype);
assert.equal(cc.TransitionPageTurn.create.length, 3);
assert.ok(cc.TransitionPageTurn.create(0.5, s, true) instanceof cc.TransitionPageTurn);
assert.throws(function () { cc.TransitionPageTurn.create(0.5, s); },
    "js_calyx_TransitionPageTurn_create : wrong number of arguments");
assert.equal(cc.TransitionSceneOriented.create.length, 3);
assert.ok(cc.TransitionSceneOriented.create(0.5, s, 1) instanceof cc.TransitionSceneOriented);
// The ease operation stands alone: no parent, no subclass.
assert.ok(Object.getPrototypeOf(cc.TransitionEaseScene.prototype) === Object.prototype);
assert.equal(cc.TransitionEaseScene.prototype.easeActionWithAction.length, 1);

// --- forms and failures -----------------------------------------------------

// Flips and the fade take an optional third argument.
assert.ok(cc.TransitionFlipX.create(0.5, s, 0) instanceof cc.TransitionFlipX);
assert.ok(cc.TransitionFade.create(0.5, s, { r: 0, g: 0, b: 255 }) instanceof cc.TransitionFade);
assert.throws(function () { cc.TransitionFlipX.create(0.5, s, NaN); },
    "js_calyx_TransitionFlipX_create : wrong number of arguments");
assert.throws(function () { cc.TransitionFade.create(1, null); }, "js_calyx_TransitionFade_create : wrong number of arguments");
assert.throws(function () { cc.TransitionFade.create(1, s, "red"); },
    "js_calyx_TransitionFade_create : wrong number of arguments");
assert.throws(function () { cc.TransitionScene.create(1, null); }, "js_calyx_TransitionScene_create : Error processing arguments");
assert.throws(function () { cc.TransitionScene.create(1, {}); }, "Invalid Native Object");
assert.throws(function () { cc.TransitionSceneOriented.create(1, s, NaN); },
    "js_calyx_TransitionSceneOriented_create : Error processing arguments");
assert.throws(function () { cc.TransitionSceneOriented.create(1, s); },
    "js_calyx_TransitionSceneOriented_create : wrong number of arguments");
assert.throws(function () { cc.TransitionSlideInR.create(1, s).action(1); },
    "js_calyx_TransitionSlideInR_action : wrong number of arguments: 1, was expecting 0");
assert.throws(function () { new cc.TransitionFade().finish(); }, "js_calyx_TransitionScene_finish : transition not initialised");
assert.ok(new cc.TransitionFade().initWithDuration(0.5, s));

// The ease operation: a new EaseOut around the action given, also through
// the ease operation's own prototype.
var move = cc.MoveBy.create(1, { x: 10, y: 0 });
var moveIn = cc.TransitionMoveInL.create(1, s);
var eased = moveIn.easeActionWithAction(move);
assert.ok(eased instanceof cc.EaseOut && eased.getInnerAction() === move);
assert.ok(cc.TransitionEaseScene.prototype.easeActionWithAction.call(moveIn, move) instanceof cc.EaseOut);
assert.throws(function () { cc.TransitionEaseScene.prototype.easeActionWithAction.call(cc.TransitionFade.create(1, s), move); },
    "js_calyx_TransitionEaseScene_easeActionWithAction : Invalid Native Object");
assert.ok(cc.TransitionMoveInT.create(1, s).action() instanceof cc.MoveTo, "the inherited action native");
// The tile kinds hand the action back as it is.
assert.ok(cc.TransitionFadeDown.create(1, s).easeActionWithAction(move) === move);
assert.ok(cc.TransitionFadeUp.create(1, s).actionWithSize({ width: 4, height: 3 }) instanceof cc.ActionInterval);
assert.equal(cc.TransitionFadeUp.create(1, s).actionWithSize({ width: 0, height: 3 }), null);

// A script subclass of any transition runs the one "ctor", which makes an
// object of the class the subclass extends: the base's natives and the
// fade's serve it.
var ScriptFade = cc.TransitionFade.extend({
    ctor: function (duration, scene) {
        this._super();
        this.made = cc.TransitionScene.prototype.initWithDuration.call(this, duration, scene);
    }
});
var scriptFade = new ScriptFade(0.5, s);
assert.ok(scriptFade instanceof cc.TransitionFade && scriptFade.made);
assert.equal(scriptFade.initWithDuration(0.5, s), true);
// Handed on to this._super, the arguments make what create makes of them.
var PassingFade = cc.TransitionFade.extend({
    ctor: function (duration, scene, colour) { this._super(duration, scene, colour); }
});
var passing = new PassingFade(0.75, s, cc.color(10, 20, 30));
assert.ok(passing instanceof PassingFade);
// Made with its scene: what needs one works, as on a fade made by create.
passing.hideOutShowIn();

// --- lifecycle across frames ------------------------------------------------

// Scenes that record what the engine tells them, with the frame it happened
// in (the director's count of frames drawn before it).
var events = [];
var Recorder = cc.Scene.extend({
    ctor: function (name) {
        this._super();
        this.name = name;
    },
    onEnter: function () {
        this._super();
        events.push([this.name + " enter", frame()]);
    },
    onEnterTransitionDidFinish: function () {
        this._super();
        events.push([this.name + " enterDone", frame()]);
    },
    onExitTransitionDidStart: function () {
        this._super();
        events.push([this.name + " exitStart", frame()]);
    },
    onExit: function () {
        this._super();
        events.push([this.name + " exit", frame()]);
    }
});
var scenes = {};
"ABCDEFGH".split("").forEach(function (name) {
    scenes[name] = new Recorder(name);
    // Kept across the frames the steps are apart.
    scenes[name].retain();
});

function names(list) { return list.map(function (e) { return e[0]; }).join(", "); }
function frameOf(list, name) {
    var found = list.filter(function (e) { return e[0] === name; });
    assert.equal(found.length, 1, name + " once in " + names(list));
    return found[0][1];
}
function entered(name) { return events.some(function (e) { return e[0] === name + " enterDone"; }); }

// Input seen by the frames of a step: [frame, dispatcher enabled].
var input = [];
// Input is off on the frames from the one after `from` to `to`, on before and
// after.
function checkInput(from, to) {
    input.forEach(function (seen) {
        var during = seen[0] > from && seen[0] <= to;
        assert.equal(seen[1], !during, "input " + (during ? "off" : "on") + " at frame " + seen[0]);
    });
    assert.ok(input.some(function (seen) { return !seen[1]; }), "a frame saw the transition with input off");
}
// A transition of `seconds` takes that many 1/60 s frames and a few more
// (the first step of its actions, the hand-over at the next tick).
function checkLength(start, end, seconds) {
    var frames = Math.round(seconds * 60);
    assert.ok(end - start >= frames && end - start <= frames + 4, "hand-over after " + (end - start) + " frames");
}

// A step that hands over from the running scene `from` to `to` through the
// transition `make` answers: `from` is told its exit starts and `to` enters
// on the frame the transition comes, both finish on the hand-over frame about
// `seconds` later, and input is off in between. `more` may add a `during`
// (run on each frame of the transition) and a `check`.
function handOver(from, to, seconds, make, more) {
    more = more || {};
    return {
        start: function () { director.replaceScene(make()); },
        during: more.during,
        done: function () { return entered(to); },
        check: function (list, start) {
            assert.equal(names(list), [from + " exitStart", to + " enter", from + " exit", to + " enterDone"].join(", "));
            assert.equal(frameOf(list, to + " enter"), start);
            var end = frameOf(list, to + " enterDone");
            assert.equal(frameOf(list, from + " exit"), end);
            checkLength(start, end, seconds);
            checkInput(start, end);
            assert.ok(director.getRunningScene() === scenes[to]);
            if (more.check)
                more.check();
        }
    };
}

var fade, plain, early, finishedAt;
var steps = [
    {
        start: function () {
            if (director.getRunningScene())
                director.replaceScene(scenes.A);
            else
                director.runWithScene(scenes.A);
        },
        done: function () { return entered("A"); },
        check: function (list) { assert.equal(names(list), "A enter, A enterDone"); }
    },
    // A red fade.
    handOver("A", "B", 0.25, function () {
        fade = cc.TransitionFade.create(0.25, scenes.B, { r: 255, g: 0, b: 0 });
        // Kept past its run for a look at it afterwards.
        fade.retain();
        return fade;
    }, {
        during: function (start) {
            assert.ok(director.getRunningScene() === fade);
            var layer = fade.getChildByTag(0xFADEFADE | 0);
            assert.ok(layer instanceof cc.LayerColor, "the fade's colour layer");
            assert.equal(layer.getColor().r, 255);
            assert.equal(layer.getColor().g, 0);
            // A running transition is not set up again.
            if (frame() === start + 1) {
                assert.throws(function () { fade.initWithDuration(1, scenes.C); },
                    "js_calyx_TransitionFade_initWithDuration : Error processing arguments");
            }
        },
        check: function () {
            assert.equal(fade.getChildByTag(0xFADEFADE | 0), null, "the colour layer left with the fade");
            fade.release();
        }
    }),
    handOver("B", "C", 0.25, function () { return cc.TransitionFlipX.create(0.25, scenes.C, 0); }, {
        check: function () {
            assert.ok(scenes.C.isVisible() && scenes.C.getScale() === 1 && scenes.C.getRotation() === 0);
        }
    }),
    // A grid kind: the page turn draws both scenes through proxies.
    handOver("C", "D", 0.25, function () { return cc.TransitionPageTurn.create(0.25, scenes.D, true); }),
    // A progress kind: an image of the outgoing scene swept away.
    handOver("D", "E", 0.25, function () { return cc.TransitionProgressRadialCCW.create(0.25, scenes.E); }),
    {
        // The base transition has no effect of its own: a script ends it.
        start: function () {
            plain = cc.TransitionScene.create(5, scenes.F);
            director.replaceScene(plain);
        },
        during: function (start) {
            if (frame() !== start + 3)
                return;
            plain.hideOutShowIn();
            assert.ok(!scenes.E.isVisible() && scenes.F.isVisible());
            plain.finish();
            finishedAt = frame();
        },
        done: function () { return entered("F"); },
        check: function (list, start) {
            assert.equal(names(list), "E exitStart, F enter, E exit, F enterDone");
            var end = frameOf(list, "F enterDone");
            assert.ok(end === finishedAt || end === finishedAt + 1, "finish hands over at once (" + end + ")");
            checkInput(start, end);
        }
    },
    {
        // A transition replaced before its hand-over: both scenes exit, the
        // incoming one without finishing its entrance, and are put back.
        start: function () {
            early = cc.TransitionMoveInR.create(1, scenes.G);
            director.replaceScene(early);
        },
        during: function (start) {
            if (frame() === start + 3)
                director.replaceScene(scenes.H);
        },
        done: function () { return entered("H"); },
        check: function (list, start) {
            assert.equal(names(list), "F exitStart, G enter, F exit, G exit, H enter, H enterDone");
            assert.equal(frameOf(list, "G exit"), start + 3);
            checkInput(start, start + 3);
            assert.equal(scenes.G.getPosition().x, 0, "the incoming scene put back");
            assert.ok(director.getRunningScene() === scenes.H);
        }
    }
];

var current = -1;
var started = 0;
var ticker = {
    update: function () {
        var step = steps[current];
        if (step) {
            input.push([frame(), dispatcher.isEnabled()]);
            if (!step.done()) {
                if (step.during && frame() > started)
                    step.during(started);
                return;
            }
            step.check(events, started);
        }
        current += 1;
        if (current === steps.length) {
            director.getScheduler().unscheduleUpdateForTarget(ticker);
            Object.keys(scenes).forEach(function (name) { scenes[name].release(); });
            assert.done();
            return;
        }
        events = [];
        input = [];
        started = frame();
        steps[current].start();
    }
};
director.getScheduler().scheduleUpdateForTarget(ticker, 0, false);
