// The meadow's server (server/meadow_server.py, loopback only): the level of
// the day over HTTP and the score board over a WebSocket. The address is
// 127.0.0.1:8642 unless the writable folder holds "server.txt" with another
// "host:port". Without the server the game plays its own level and says so.
var Meadow = Meadow || {};

// The built-in level: what the game plays offline.
Meadow.level = { name: "the meadow's own", flowerSpeed: 170, flowersPerSecond: 0.9, rocks: 2, seed: 7 };

Meadow.Net = {
    status: "Looking for the level of the day...",
    listener: null,

    address: function () {
        var files = cc.FileUtils.getInstance();
        var folder = files.getWritablePath();
        if (folder.charAt(folder.length - 1) !== "/")
            folder += "/";
        if (files.isFileExist(folder + "server.txt")) {
            var text = files.getStringFromFile(folder + "server.txt").trim();
            if (/^[A-Za-z0-9.\-]+:\d{1,5}$/.test(text))
                return text;
            cc.log("Meadow: server.txt should hold host:port, not \"" + text + "\"");
        }
        return "127.0.0.1:8642";
    },

    // Calls `listener(status)` now and whenever the status line changes,
    // until another listener (or null) takes its place.
    listen: function (listener) {
        Meadow.Net.listener = listener;
        if (listener)
            listener(Meadow.Net.status);
    },

    setStatus: function (text) {
        Meadow.Net.status = text;
        if (Meadow.Net.listener)
            Meadow.Net.listener(text);
    },

    // A level from the server's JSON, each value kept within what the game
    // can play; null when the text is no level.
    parseLevel: function (text) {
        var data;
        try {
            data = JSON.parse(text);
        } catch (e) {
            return null;
        }
        if (!data || typeof data !== "object" || typeof data.name !== "string")
            return null;
        function number(value, low, high, fallback) {
            return typeof value === "number" && isFinite(value) ? Math.max(low, Math.min(high, value)) : fallback;
        }
        var base = Meadow.level;
        return {
            name: data.name.slice(0, 40),
            flowerSpeed: number(data.flowerSpeed, 60, 400, base.flowerSpeed),
            flowersPerSecond: number(data.flowersPerSecond, 0.3, 3, base.flowersPerSecond),
            rocks: Math.round(number(data.rocks, 0, 5, base.rocks)),
            seed: Math.round(number(data.seed, 1, 1e9, base.seed))
        };
    },

    fetchLevel: function () {
        var url = "http://" + Meadow.Net.address() + "/level";
        var xhr = new XMLHttpRequest();
        xhr.onreadystatechange = function () {
            if (xhr.readyState !== 4)
                return;
            var level = xhr.status === 200 ? Meadow.Net.parseLevel(xhr.responseText) : null;
            if (level) {
                Meadow.level = level;
                cc.log("Meadow: level of the day \"" + level.name + "\"");
                Meadow.Net.setStatus("Level of the day: " + level.name);
            } else {
                cc.log("Meadow: no level server at " + url + " (status " + xhr.status
                       + "); playing the meadow's own level");
                Meadow.Net.setStatus("Offline: the meadow's own level (start server/run.sh for the level of the day)");
            }
        };
        xhr.open("GET", url);
        xhr.send();
    },

    // Posts `score` to the score board; `done(text)` gets a line to show:
    // the board's top scores, or why there is none.
    postScore: function (score, done) {
        var answered = false;
        function finish(text) {
            if (!answered) {
                answered = true;
                done(text);
            }
        }
        var ws = new WebSocket("ws://" + Meadow.Net.address() + "/scores");
        ws.onopen = function () {
            ws.send(JSON.stringify({ score: score }));
        };
        ws.onmessage = function (event) {
            var board = null;
            try {
                board = JSON.parse(event.data);
            } catch (e) {
            }
            if (board && board.top instanceof Array) {
                cc.log("Meadow: score board " + JSON.stringify(board.top));
                finish("Score board: " + board.top.slice(0, 5).join(", "));
            } else {
                finish("Score board: no answer");
            }
            ws.close();
        };
        ws.onerror = function () {
            cc.log("Meadow: no score board at " + Meadow.Net.address());
            finish("Score board offline");
        };
        ws.onclose = function () {
            finish("Score board offline");
        };
    }
};
