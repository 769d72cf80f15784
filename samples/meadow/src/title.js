// The title scene: the document res/title.ccbi (made by
// scripts/make-meadow-art.py) read through cc.BuilderReader, its play
// item calling this owner's onPlay; under it the best score and the
// server's status line.
var Meadow = Meadow || {};

Meadow.titleScene = function () {
    var scene = new cc.Scene();
    var size = cc.Director.getInstance().getWinSize();
    var owner = {
        onPlay: function () {
            Meadow.Net.listen(null);
            cc.Director.getInstance().replaceScene(cc.TransitionFade.create(0.4, Meadow.playScene()));
        }
    };
    var root = cc.BuilderReader.load("title.ccbi", owner);
    if (root) {
        scene.addChild(root);
    } else {
        // A broken document still leaves a way into the game.
        cc.log("Meadow: the title scene could not be read; a plain title instead");
        var menu = cc.Menu.create(cc.MenuItemFont.create("Play", owner.onPlay, owner));
        menu.setPosition(size.width / 2, size.height * 0.3);
        scene.addChild(menu);
    }

    var best = Meadow.Store.best();
    cc.log("Meadow: best score " + best);
    var bestLabel = Meadow.label("Best " + best, 30);
    bestLabel.setPosition(size.width / 2, size.height * 0.16);
    scene.addChild(bestLabel);
    var status = Meadow.label("", 18);
    status.setPosition(size.width / 2, 24);
    scene.addChild(status);
    Meadow.Net.listen(function (text) { status.setString(text); });
    return scene;
};
