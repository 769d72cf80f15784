// frames: 3
// The plug-in module from script: plug-ins loaded by name, "PluginParam" in
// every form, calls by method name with typed results, listener objects
// hearing a plug-in's result, the callback natives' argument lists, and the
// failure texts of each.
require("script/assert.js");

var manager = plugin.PluginManager.getInstance();
assert.ok(manager === plugin.PluginManager.getInstance(), "one manager object");

// --- loading by name: the object's class follows the front's kind ---

var ads = manager.loadPlugin("AdsGoogle");
var share = manager.loadPlugin("QilShare");
var social = manager.loadPlugin("SocialGameCenter");
var analytics = manager.loadPlugin("AnalyticsTalkingGame");
[[ads, plugin.ProtocolAds], [share, plugin.ProtocolShare], [social, plugin.ProtocolSocial],
 [analytics, plugin.ProtocolAnalytics]].forEach(function (c) {
    assert.ok(c[0] instanceof c[1] && c[0] instanceof plugin.PluginProtocol, "class of a loaded plug-in");
});
assert.ok(manager.loadPlugin("AdsGoogle") === ads, "the same object for the same plug-in");
assert.equal(manager.loadPlugin(""), null, "no plug-in without a name");
assert.equal(manager.loadPlugin("NoSuchPlugin"), null, "an unknown plug-in");

// --- PluginParam: the five kinds, with and without `new` ---

[[1, 3.7], [2, "1.5"], [3, "false"], [4, 12], [5, { a: "x", b: 2 }]].forEach(function (c) {
    assert.ok(new plugin.PluginParam(c[0], c[1]) instanceof plugin.PluginParam, "kind " + c[0]);
    assert.ok(plugin.PluginParam(c[0], c[1]) instanceof plugin.PluginParam, "kind " + c[0] + " without new");
});
[[5, "s"], [6, {}], [0, 1], [NaN, 1], [1]].forEach(function (c) {
    assert.throws(function () { plugin.PluginParam.apply(null, c); }, "wrong number of arguments",
                  "refused form " + JSON.stringify(c));
});

// --- calls by name ---

assert.equal(ads.callStringFuncWithParam("getPluginVersion"), "0.2.0");
assert.equal(analytics.callStringFuncWithParam("getSDKVersion"), "unknown");
assert.equal(ads.callStringFuncWithParam("noSuchMethod"), null, "a missing method answers the empty text: null");
assert.equal(ads.callIntFuncWithParam("noSuchMethod"), 0);
assert.equal(ads.callFloatFuncWithParam("noSuchMethod"), 0);
assert.equal(ads.callBoolFuncWithParam("noSuchMethod"), false);
// The walk stops at null: p3 is never looked at, so even a bad value after
// it is not refused.
var p1 = new plugin.PluginParam(3, true);
assert.equal(ads.callFuncWithParam("setDebugMode", p1, null, 5), undefined);
assert.equal(ads.callFuncWithParam("setDebugMode", p1, new plugin.PluginParam(1, 2)), undefined);
["callFuncWithParam", "callStringFuncWithParam", "callIntFuncWithParam", "callFloatFuncWithParam",
 "callBoolFuncWithParam"].forEach(function (name) {
    assert.throws(function () { ads[name](); }, "wrong number of arguments", name + " without arguments");
    assert.throws(function () { ads[name]("setDebugMode", 5); }, "Invalid Native Object", name + " with a number");
    assert.throws(function () { ads[name]("setDebugMode", {}); }, "Invalid Native Object", name + " with an object");
});
assert.throws(function () { ads.callFuncWithParam.call(plugin.ProtocolAds.prototype, "x"); },
              "js_pluginx_protocols_PluginProtocol_callFuncWithParam : Invalid Native Object");
assert.throws(function () { ads.callStringFuncWithParam.call({}, "x"); },
              "js_pluginx_protocols_PluginProtocol_callStringFuncWithParam : Invalid Native Object");

// --- listener objects ---

assert.equal(share.getListener(), null, "no listener yet");
var heard = [];
var listener = { onShareResult: function (code, msg) { heard.push([this, code, msg]); } };
share.setListener(listener);
assert.ok(share.getListener() === listener, "the listener object comes back");
// Information without entries: the share front answers at once with code 1.
share.share({});
assert.equal(heard.length, 1, "the listener heard the result");
assert.ok(heard[0][0] === listener, "called as a method of the listener");
assert.equal(heard[0][1], 1);
assert.equal(heard[0][2], "Share info error");
// Replaced: only the second object hears.
var second = [];
share.setListener({ onShareResult: function (code) { second.push(code); } });
share.share({});
assert.equal(heard.length, 1, "the replaced listener hears nothing");
assert.equal(second.length, 1);
// A listener without the method, and one whose method is undefined: nothing.
share.setListener({});
share.share({});
share.setListener({ onShareResult: undefined });
share.share({});
// A method turned off (null, or anything else that cannot be called) is
// passed over the same way, and is heard again once it is a function again.
var toggled = [];
var switching = { onShareResult: function (code) { toggled.push(code); } };
share.setListener(switching);
[null, 5, "x", {}].forEach(function (off) {
    switching.onShareResult = off;
    share.share({});
});
switching.onShareResult = function (code) { toggled.push("again " + code); };
share.share({});
assert.equal(toggled.join(), "again 1", "only the method set again is heard");
// A value that is not an object removes the listener.
share.setListener(null);
assert.equal(share.getListener(), null, "null removes the listener");
assert.throws(function () { share.setListener(1, 2); }, "wrong number of arguments: 2, was expecting 1");
assert.throws(function () { share.getListener(1); },
              "js_pluginx_ProtocolShare_getResultListener : wrong number of arguments: 1, was expecting 0");
assert.throws(function () { ads.getListener.call(share); },
              "js_pluginx_ProtocolAds_getAdsListener : Invalid Native Object");
ads.setListener({ onAdsResult: function () {} });
assert.ok(ads.getListener() !== null);
ads.setListener(undefined);

// --- natives with a per-call callback: argument lists and failure texts ---

share.share({}, function () {});
assert.throws(function () { share.share({}, function () {}, 3); },
              "js_pluginx_protocols_ProtocolShare_share : wrong number of arguments");
assert.throws(function () { share.share(5); }, "js_pluginx_protocols_ProtocolShare_share : Error processing arguments");
assert.throws(function () { social.submitScore("board", NaN); }, "Error processing arguments");
assert.throws(function () { social.submitScore("board"); },
              "js_pluginx_protocols_ProtocolSocial_submitScore : wrong number of arguments");
social.submitScore("board", "12", function () {});
social.unlockAchievement({ achievementId: "a" }, function () {});
assert.throws(function () { social.unlockAchievement("a"); },
              "js_pluginx_protocols_ProtocolSocial_unlockAchievement : Error processing arguments");

var agent = plugin.FacebookAgent.getInstance();
assert.ok(agent === plugin.FacebookAgent.getInstance(), "one agent object");
assert.throws(function () { agent._api("/me", 0, {}); },
              "js_pluginx_protocols_FacebookAgent_api : wrong number of arguments");
assert.throws(function () { agent._api("/me", undefined, {}, function () {}); },
              "js_pluginx_protocols_FacebookAgent_api : wrong number of arguments");
// The conversion's own text stands: the native adds none over it.
assert.throws(function () { agent.login("a", function () {}); }, "Error converting value to object");
assert.throws(function () { agent.dialog({}); },
              "js_pluginx_protocols_FacebookAgent_dialog : wrong number of arguments");
assert.throws(function () { share.share.call(agent, {}); },
              "js_pluginx_protocols_ProtocolShare_share : Invalid Native Object");

// --- the classes cannot be made from script; an unloaded plug-in's object is dead ---

manager.unloadPlugin("QilShare");
assert.throws(function () { share.share({}); }, "js_pluginx_protocols_ProtocolShare_share : Invalid Native Object");
assert.throws(function () { share.callStringFuncWithParam("getPluginVersion"); },
              "js_pluginx_protocols_PluginProtocol_callStringFuncWithParam : Invalid Native Object");
var again = manager.loadPlugin("QilShare");
assert.ok(again !== share && again instanceof plugin.ProtocolShare, "a new object for the reloaded plug-in");

// An ads listener hears a result that arrives in a later frame: the
// full-screen ad's load answers with code 9 and an empty message (null).
var adsHeard = [];
var adsListener = { onAdsResult: function (code, msg) { adsHeard.push([this === adsListener, code, msg]); } };
ads.setListener(adsListener);
ads.callFuncWithParam("prepareFullScreenAd");
assert.equal(adsHeard.length, 0, "nothing before the load answers");

assert.frames(2, null, function () {
    assert.equal(ads.callStringFuncWithParam("getPluginVersion"), "0.2.0", "the front lives on across frames");
    assert.equal(JSON.stringify(adsHeard), JSON.stringify([[true, 9, null]]), "the ads listener heard the load");
    assert.done();
});
