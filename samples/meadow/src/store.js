// What the meadow keeps between runs, in sys.localStorage: the best score
// and the two settings (music volume in percent, sound effects on or off).
var Meadow = Meadow || {};

Meadow.Store = {
    read: function (key, fallback) {
        var text = sys.localStorage.getItem("meadow." + key);
        if (text === null || text === undefined || text === "")
            return fallback;
        var value = Number(text);
        return isNaN(value) ? fallback : value;
    },

    // A store that cannot be written (a broken writable folder) throws; the
    // game runs on without keeping the value.
    write: function (key, value) {
        try {
            sys.localStorage.setItem("meadow." + key, String(value));
        } catch (e) {
            cc.log("Meadow: cannot keep " + key + ": " + e);
        }
    },

    best: function () { return Meadow.Store.read("best", 0); },
    musicVolume: function () { return Math.max(0, Math.min(100, Meadow.Store.read("music", 60))); },
    effectsOn: function () { return Meadow.Store.read("effects", 1) !== 0; },

    // Keeps `score` when it beats the best; answers whether it did.
    offerScore: function (score) {
        if (score <= Meadow.Store.best())
            return false;
        Meadow.Store.write("best", score);
        cc.log("Meadow: new best " + score);
        return true;
    }
};
