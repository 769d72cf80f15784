// frames: 8
// The plug-ins as a game uses them, from start to end: each loaded by name
// and configured, an ads listener hearing the full-screen ad load and show,
// a banner on the host's view, analytics events, a Game Center sign-in and
// score, a share, calls by name; at the end an unloaded plug-in's object is
// dead. (The same game after a restart of the script host, and a score the
// service first rejects: tests/script/plugin/PluginxEndToEndTest.cpp.)
require("script/assert.js");

var manager = plugin.PluginManager.getInstance();
var ads = manager.loadPlugin("AdsGoogle");
var analytics = manager.loadPlugin("AnalyticsTalkingGame");
var social = manager.loadPlugin("SocialGameCenter");
var share = manager.loadPlugin("QilShare");
[[ads, plugin.ProtocolAds, "AdsGoogle"], [analytics, plugin.ProtocolAnalytics, "AnalyticsTalkingGame"],
 [social, plugin.ProtocolSocial, "SocialGameCenter"], [share, plugin.ProtocolShare, "QilShare"]].forEach(function (c) {
    assert.ok(c[0] instanceof c[1], c[2] + " has its protocol's class");
    assert.equal(c[0].getPluginName(), c[2]);
    c[0].setDebugMode(true);
});
assert.equal(ads.getPluginVersion(), "0.2.0");

var heard = [];
var adsListener = { onAdsResult: function (code, msg) { heard.push([this === adsListener, code, msg]); } };
ads.setListener(adsListener);
// The interstitial's unit makes the plug-in load one at once; its answer
// comes in a later frame.
ads.configDeveloperInfo({ AppGoogleBannerId: "banner-e2e", AppGoogleInterstialId: "full-e2e" });
ads.showAds({ type: "0" });

analytics.startSession("e2e-key");
analytics.setSessionContinueMillis(30000);
analytics.logEvent("level_start", { level: "1", mode: "story" });
analytics.logEvent("tap");
analytics.logTimedEventBegin("boss");
analytics.logTimedEventEnd("boss");
analytics.logError("e2e", "nothing went wrong");

social.callFuncWithParam("login");
var shared = [];
share.setListener({ onShareResult: function (code, msg) { shared.push([code, msg]); } });
// Information without entries is refused at once, to the listener.
share.share({});
assert.equal(JSON.stringify(shared), JSON.stringify([[1, "Share info error"]]));
share.setListener(null);
share.share({ msg: "Calyx e2e", url: "https://example.org/e2e" }, function () {});
assert.equal(ads.callStringFuncWithParam("getSDKVersion"), "AdsGoogle no version info.");

assert.frames(4, null, function () {
    assert.equal(JSON.stringify(heard), JSON.stringify([[true, 9, null]]), "the full-screen ad loaded");
    ads.showAds({ type: "1" });
    assert.equal(JSON.stringify(heard), JSON.stringify([[true, 9, null], [true, 1, null]]), "it shows");
    // Signed in by now: the score goes to the player service.
    assert.equal(social.callStringFuncWithParam("getPlayerName"), "Player One");
    social.submitScore("e2e-board", 4200, function () {});
    social.unlockAchievement({ AchievementID: "e2e-done" });
    analytics.stopSession();

    manager.unloadPlugin("QilShare");
    assert.throws(function () { share.getPluginName(); },
                  "js_pluginx_protocols_PluginProtocol_getPluginName : Invalid Native Object");
    assert.throws(function () { share.configDeveloperInfo({ a: "b" }); },
                  "js_pluginx_protocols_ProtocolShare_configDeveloperInfo : Invalid Native Object");
    assert.ok(manager.loadPlugin("QilShare") instanceof plugin.ProtocolShare, "loaded again");
    assert.done();
});
