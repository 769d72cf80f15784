// frames: 12
// The sound engine from script, on OpenAL's silent output: the one engine
// object, music played, paused, resumed and stopped across frames, effects
// played (a missing file refused with the engine's id), paused, resumed and
// stopped, volumes clamped, the failure texts, and the engine object after
// end.
require("script/assert.js");

var audio = cc.AudioEngine.getInstance();
assert.ok(audio === cc.AudioEngine.getInstance(), "one script object for the engine");
assert.ok(audio instanceof cc.AudioEngine);
assert.equal(cc.AudioEngine.prototype.playEffect.length, 1);
assert.equal(cc.AudioEngine.prototype.stopMusic.length, 0);

var refused = 0xFEEDBAB;
audio.preloadEffect("tone.wav");
var id = audio.playEffect("tone.wav");
assert.equal(typeof id, "number");
assert.ok(id !== refused && id !== 0xFEEDFAC, "the effect plays: " + id);
var looping = audio.playEffect("tone.wav", true, 1.5, -0.5, 0.5);
assert.ok(looping !== id, "two sources");
assert.equal(audio.playEffect("missing.wav"), refused, "a missing file is refused by the engine");
audio.pauseEffect(id);
audio.resumeEffect(id);
audio.pauseAllEffects();
audio.resumeAllEffects();
audio.stopEffect(looping);
audio.stopEffect(123456); // an id that plays nothing
audio.pauseEffect(0x80000000);

audio.setEffectsVolume("0.5");
assert.equal(audio.getEffectsVolume(), 0.5);
audio.setEffectsVolume(7);
assert.equal(audio.getEffectsVolume(), 1, "clamped by the engine");
audio.setMusicVolume(-3);
assert.equal(audio.getMusicVolume(), 0);
audio.setMusicVolume(0.75);
assert.equal(audio.getMusicVolume(), 0.75);

assert.throws(function () { audio.playEffect("a", 1, 1, 1, 1, 1); },
              "js_calyx_SimpleAudioEngine_playEffect : wrong number of arguments: 6, was expecting 1");
assert.throws(function () { audio.stopMusic(1, 2); },
              "js_calyx_SimpleAudioEngine_stopBackgroundMusic : wrong number of arguments: 2, was expecting 0");
assert.throws(function () { audio.stopEffect("x"); },
              "js_calyx_SimpleAudioEngine_stopEffect : Error processing arguments");
assert.throws(function () { cc.AudioEngine.end(1); }, "js_calyx_SimpleAudioEngine_end : wrong number of arguments");

assert.equal(audio.willPlayMusic(), true);
audio.preloadMusic("tone.wav");
audio.playMusic("tone.wav", true);
var states = [];
assert.frames(8, function (frame) {
    states.push(audio.isMusicPlaying());
    if (frame === 2)
        audio.pauseMusic();
    if (frame === 4)
        audio.resumeMusic();
    if (frame === 5)
        audio.rewindMusic();
    if (frame === 6)
        audio.stopMusic();
}, function () {
    assert.equal(states.join(), "true,true,false,false,true,true,false,false");
    audio.resumeMusic();
    assert.equal(audio.isMusicPlaying(), false, "stopped music stays stopped");
    audio.unloadEffect("tone.wav");
    audio.stopAllEffects();

    cc.AudioEngine.end();
    assert.throws(function () { audio.playEffect("tone.wav"); },
                  "js_calyx_SimpleAudioEngine_playEffect : Invalid Native Object");
    var fresh = cc.AudioEngine.getInstance();
    assert.ok(fresh !== audio && fresh instanceof cc.AudioEngine, "a new object for the new engine");
    assert.ok(fresh.playEffect("tone.wav") !== refused, "the new engine plays");
    assert.done();
});
