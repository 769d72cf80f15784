// frames: 12
// reported-errors: allowed
// timeout: 1200
// The binding sweep (script/sweep.js): every native the host registered,
// found at run time, called with hostile receivers and arguments; then
// frames visit, draw and release the objects it left in odd states. Script
// errors get reported during the run by design (an engine callback stored
// from a value that is not a function fails when the engine calls it), so
// the runner accepts them here; a crash, a sanitizer report, a hang, a
// native that ends the script without an exception or one that raises no
// message still fails the suite.
require("script/assert.js");
require("script/sweep.js");

// Nothing of the suite is global: the sweep looks for natives on the global
// object and must meet only the engine's.
(function () {
"use strict";

// Natives never called, each with its reason.
var excluded = {
    "__restartVM": "tears down the script context the sweep runs in",
    "cc.Director.prototype.end": "ends the game"
};

// Temporarily skipped, each with what it gave (none today; keep the table
// for natives that must wait for a mend).
var pending = {
    "WebSocket": "sockets the sweep aims at addresses that never answer are still connecting when the context ends; the sanitizer build reports the connection buffers libwebsockets keeps for them"
};

// What follows a successful call, as a game would do it: a reference the
// call gave the script is given back.
var balance = {
    // One native serves every prototype and any engine object as `this`.
    "*.retain": function (receiver) { cc.Node.prototype.release.call(receiver); },
    "cc.GLNode.create": function (receiver, result) { result.release(); },
    // A program from sources is the script's to release.
    "cc.GLProgram.createWithString": function (receiver, result) { if (result) result.release(); }
};

// Natives called with one argument list per size: each call costs a full
// garbage collection.
var sparse = {
    "forceGC": "a full collection per call",
    "*.garbageCollect": "a full collection per call"
};

// Natives called under a guard: `skip` leaves calls out, `before` runs
// before each call.
function levelIsZero(args) {
    try {
        return args.length === 1 && Math.trunc(Number(args[0])) === 0;
    } catch (e) {
        return false; // the native's own conversion fails alike
    }
}
var guarded = {
    "cc.Director.prototype.popScene": {
        reason: "popping the last scene ends the game: a scene is pushed before each call",
        before: function () { director().pushScene(new cc.Scene()); }
    },
    "cc.Director.prototype.popToSceneStackLevel": {
        reason: "level 0 ends the game: calls whose level converts to 0 are left out",
        skip: levelIsZero
    }
};

// Natives run after the frames' scene is set up: each call runs a frame and
// empties the autorelease pool, releasing what nothing holds.
var last = {
    "cc.Director.prototype.mainLoop": "runs a frame and empties the autorelease pool"
};

var director = function () { return cc.Director.getInstance(); };
var saved = (function () {
    var files = cc.FileUtils.getInstance();
    var view = director().getOpenGLView();
    return {
        searchPaths: files.getSearchPaths(),
        resolutions: files.getSearchResolutionsOrder(),
        interval: director().getAnimationInterval(),
        design: view.getDesignResolutionSize(),
        frame: view.getFrameSize(),
        scheduler: director().getScheduler(),
        actionManager: director().getActionManager(),
        dispatcher: director().getEventDispatcher(),
        pixelFormat: cc.Texture2D.getDefaultAlphaPixelFormat()
    };
})();
// Holds the director's scheduler, action manager and dispatcher while the
// sweep hands the director others (a node retains what it is given).
var keeper = new cc.Node();
keeper.setScheduler(saved.scheduler);
keeper.setActionManager(saved.actionManager);
keeper.setEventDispatcher(saved.dispatcher);

function attempt(fn) {
    try {
        fn();
    } catch (e) {
        console.log("sweep: a restore step failed: " + e.message);
    }
}

// A sane engine after a native that changes shared state: the director
// running its own scheduler at its pace, file lookup as the game set it.
function restore() {
    var d = director();
    attempt(function () { d.setScheduler(saved.scheduler); });
    attempt(function () { d.setActionManager(saved.actionManager); });
    attempt(function () { d.setEventDispatcher(saved.dispatcher); });
    attempt(function () { d.resume(); });
    attempt(function () { d.startAnimation(); });
    attempt(function () { d.setAnimationInterval(saved.interval); });
    attempt(function () { d.setDisplayStats(false); });
    attempt(function () { saved.scheduler.setTimeScale(1); });
    attempt(function () { saved.dispatcher.setEnabled(true); });
    attempt(function () { cc.Texture2D.setDefaultAlphaPixelFormat(saved.pixelFormat); });
    attempt(function () { cc.FileUtils.getInstance().setSearchPaths(saved.searchPaths); });
    attempt(function () { cc.FileUtils.getInstance().setSearchResolutionsOrder(saved.resolutions); });
    attempt(function () {
        var view = d.getOpenGLView();
        view.setFrameSize(saved.frame.width, saved.frame.height);
        view.setDesignResolutionSize(saved.design.width, saved.design.height, 0);
    });
}

// The frames after the sweep: every node it met in one scene, every action
// it met running on one of them, so that they are visited, drawn and
// released in whatever state the sweep left them.
function prepareFrames(run) {
    var scene = new cc.Scene();
    var objects = run.objects();
    var nodes = objects.filter(function (o) { return o instanceof cc.Node && !(o instanceof cc.Scene); });
    var actions = objects.filter(function (o) { return o instanceof cc.Action; });
    var added = 0;
    nodes.forEach(function (node) {
        try {
            if (node.getParent() === null) {
                scene.addChild(node);
                added += 1;
            }
        } catch (e) {
            // Its engine object is gone: nothing to draw.
        }
    });
    var running = 0;
    actions.forEach(function (action, i) {
        try {
            nodes[i % nodes.length].runAction(action);
            running += 1;
        } catch (e) {
            // Its engine object is gone, or the node's.
        }
    });
    console.log("sweep: " + added + " nodes and " + running + " actions left to the frames");
    if (director().getRunningScene())
        director().replaceScene(scene);
    else
        director().runWithScene(scene);
}

var options = {
    excluded: excluded, pending: pending, sparse: sparse, guarded: guarded, last: last,
    balance: balance,
    restore: restore, beforeLast: prepareFrames
};
sweep.run(options, function (run) {
    console.log(run.summary());
    if (run.noReceiver.size)
        console.log("sweep: classes without a receiver: " + Array.from(run.noReceiver).join(", "));
    assert.equal(run.unexpected.length, 0, "unexpected endings: " + run.unexpected.join("; "));
    assert.frames(8, null, function () {
        assert.ok(director().getTotalFrames() > 0);
        // The end of the game for what the sweep made: a node given a
        // free-standing action manager, scheduler or event dispatcher, then
        // an action, a timer or a touch delegate, holds them while they hold
        // it. Its clean-up and the dispatchers' emptying break the circles,
        // as the director's end does for its own.
        run.objects().forEach(function (object) {
            ["cleanup", "removeAllEventListeners"].forEach(function (name) {
                try {
                    if (typeof object[name] === "function")
                        object[name]();
                } catch (e) {
                    // Its engine object is gone.
                }
            });
        });
        assert.done();
    });
});
})();
