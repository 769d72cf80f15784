// The meadow's music loop and its two effects, through the sound engine,
// following the settings.
var Meadow = Meadow || {};

Meadow.Sound = {
    engine: function () {
        return cc.audioEngine || cc.AudioEngine.getInstance();
    },

    startMusic: function () {
        var engine = Meadow.Sound.engine();
        engine.setMusicVolume(Meadow.Store.musicVolume() / 100);
        engine.playMusic("music/meadow.wav", true);
    },

    setMusicVolume: function (percent) {
        Meadow.Store.write("music", percent);
        Meadow.Sound.engine().setMusicVolume(percent / 100);
    },

    setEffectsOn: function (on) {
        Meadow.Store.write("effects", on ? 1 : 0);
    },

    effect: function (name) {
        if (Meadow.Store.effectsOn())
            Meadow.Sound.engine().playEffect("sfx/" + name + ".wav");
    }
};
