// The demo's classes: a hero on a strip of blocks under a sky of spinning
// stars. main.js runs DemoScene; the script suites load this file too.
//
// It shows, from script: subclasses of engine classes with ctor and onEnter
// overrides (Hero, StarField, DemoScene), a sprite sheet and a batch node,
// an Animate from sheet frames, sequences with eases and a CallFunc that
// gets its `this` and data, a scheduled update, touches, labels and a menu.
// "Gallery" snapshots the scene into a render texture and fades to a second
// scene (GalleryScene) with the snapshot, a progress timer and a particle
// fire; "Back" returns through a radial wipe. "Garden" slides in a tile map
// (GardenScene): a TMX map of two layers over a tileset of the demo's own,
// the hero standing at the map's spawn point, and a flower planted or picked
// wherever a tap lands on open ground.

var HOP_TAG = 7;
var HOME = cc.p(160, 140);

// A menu of one item of `text` at `position` in `scene`; a tap on the item
// calls `callback` with the scene as `this`.
function addMenuItem(scene, text, position, callback) {
    var menu = cc.Menu.create(cc.MenuItemFont.create(text, callback, scene));
    menu.setPosition(position);
    scene.addChild(menu);
}

// Calls `callback`, with `scene` as `this`, with the point of every tap that
// no menu took.
function listenForTaps(scene, callback) {
    var listener = cc.EventListenerTouchOneByOne.create();
    listener.onTouchBegan = function () { return true; };
    listener.onTouchEnded = function (touch) {
        callback.call(scene, touch.getLocation());
    };
    cc.Director.getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(listener, scene);
}

var Hero = cc.Sprite.extend({
    hops: 0,

    ctor: function () {
        this._super("#hero_0.png");
        this.setPosition(HOME);
    },

    onEnter: function () {
        this._super();
        var cache = cc.SpriteFrameCache.getInstance();
        var frames = [];
        for (var i = 0; i < 4; ++i)
            frames.push(cache.getSpriteFrame("hero_" + i + ".png"));
        this.runAction(cc.RepeatForever.create(cc.Animate.create(cc.Animation.createWithSpriteFrames(frames, 0.12))));
    },

    // Hops to `point`; `scene.onHeroArrived(point)` runs when it lands.
    hopTo: function (point, scene) {
        this.stopActionByTag(HOP_TAG);
        var move = cc.EaseSineInOut.create(cc.MoveTo.create(0.5, point));
        var squash = cc.Sequence.create(cc.ScaleTo.create(0.25, 1.15, 0.85), cc.ScaleTo.create(0.25, 1, 1));
        var hop = cc.Sequence.create(cc.Spawn.create(move, squash), cc.CallFunc.create(scene.onHeroArrived, scene, point));
        hop.setTag(HOP_TAG);
        this.runAction(hop);
    }
});

// Stars that spin in place and bob up and down, each at its own pace.
var StarField = cc.Node.extend({
    ctor: function (count) {
        this._super();
        this.count = count;
        this.elapsed = 0;
    },

    onEnter: function () {
        this._super();
        var size = cc.Director.getInstance().getWinSize();
        for (var i = 0; i < this.count; ++i) {
            var star = new cc.Sprite("#star.png");
            star.setPosition(cc.p(80 + (i * 173) % (size.width - 160), size.height - 150 - (i * 61) % 220));
            star.setScale(0.4 + (i % 3) * 0.15);
            star.runAction(cc.RepeatForever.create(cc.RotateBy.create(2 + i % 3, 360)));
            var bob = cc.Sequence.create(cc.EaseSineInOut.create(cc.MoveBy.create(1 + (i % 4) * 0.25, cc.p(0, 18))),
                                         cc.EaseSineInOut.create(cc.MoveBy.create(1 + (i % 4) * 0.25, cc.p(0, -18))));
            star.runAction(cc.RepeatForever.create(bob));
            this.addChild(star);
        }
        this.scheduleUpdate();
    },

    update: function (dt) {
        // The whole field drifts slowly sideways and back.
        this.elapsed += dt;
        this.setPositionX(Math.sin(this.elapsed * 0.5) * 20);
    }
});

var DemoScene = cc.Scene.extend({
    onEnter: function () {
        this._super();
        var size = cc.Director.getInstance().getWinSize();
        cc.SpriteFrameCache.getInstance().addSpriteFrames("sheet.plist");

        this.addChild(cc.LayerGradient.create(cc.color(40, 80, 160, 255), cc.color(150, 200, 250, 255)));
        this.addChild(new StarField(9));

        var ground = cc.SpriteBatchNode.create("sheet.png");
        for (var x = 32; x < size.width + 32; x += 64) {
            var block = new cc.Sprite("#block.png");
            block.setPosition(cc.p(x, 32));
            ground.addChild(block);
        }
        this.addChild(ground);

        this.sparks = cc.Node.create();
        this.addChild(this.sparks);
        this.hero = new Hero();
        this.addChild(this.hero);

        var title = cc.Label.createWithSystemFont("Calyx Demo", "DejaVu Sans", 40);
        title.setPosition(cc.p(size.width / 2, size.height - 40));
        this.addChild(title);
        this.score = cc.Label.createWithSystemFont("Tap to hop", "DejaVu Sans", 24);
        this.score.setPosition(cc.p(size.width / 2, size.height - 84));
        this.addChild(this.score);

        addMenuItem(this, "Reset", cc.p(size.width - 80, size.height - 40), function () {
            this.hero.hopTo(HOME, this);
        });
        addMenuItem(this, "Gallery", cc.p(size.width - 80, size.height - 90), function () {
            this.showGallery();
        });
        addMenuItem(this, "Garden", cc.p(size.width - 80, size.height - 140), function () {
            cc.Director.getInstance().replaceScene(cc.TransitionSlideInR.create(0.6, new GardenScene()));
        });

        listenForTaps(this, function (point) {
            this.hero.hopTo(point, this);
        });
    },

    // The scene as it stands, drawn into a render texture, goes along to the
    // gallery.
    showGallery: function () {
        var size = cc.Director.getInstance().getWinSize();
        var snapshot = cc.RenderTexture.create(size.width, size.height);
        snapshot.begin();
        this.visit();
        snapshot.end();
        cc.Director.getInstance().replaceScene(cc.TransitionFade.create(0.8, new GalleryScene(snapshot)));
    },

    onHeroArrived: function (sender, point) {
        this.hero.hops += 1;
        this.score.setString("Hops: " + this.hero.hops);
        var spark = new cc.Sprite("#spark.png");
        spark.setPosition(cc.p(point.x, point.y - 30));
        spark.runAction(cc.Sequence.create(cc.Spawn.create(cc.ScaleTo.create(0.6, 2), cc.FadeOut.create(0.6)),
                                           cc.RemoveSelf.create()));
        this.sparks.addChild(spark);
    }
});


var PROGRESS_RADIAL = 0;

// The second scene: the demo's snapshot at half size, a star that a radial
// progress timer draws and wipes again and again, and a fire burning under
// the star.
var GalleryScene = cc.Scene.extend({
    ctor: function (snapshot) {
        this._super();
        this.snapshot = snapshot;
    },

    onEnter: function () {
        this._super();
        var size = cc.Director.getInstance().getWinSize();
        this.addChild(cc.LayerColor.create(cc.color(30, 30, 50, 255)));

        this.snapshot.setScale(0.5);
        this.snapshot.setPosition(cc.p(size.width * 0.3, size.height / 2));
        this.addChild(this.snapshot);

        var timer = cc.ProgressTimer.create(new cc.Sprite("#star.png"));
        timer.setType(PROGRESS_RADIAL);
        timer.setScale(4);
        timer.setPosition(cc.p(size.width * 0.75, size.height / 2));
        timer.runAction(cc.RepeatForever.create(cc.Sequence.create(
            cc.ProgressFromTo.create(1.5, 0, 100), cc.DelayTime.create(0.5))));
        this.addChild(timer);
        this.timer = timer;

        // A camp fire under the star: the ready-made fire effect, its flames
        // rising from a strip 80 points wide.
        var fire = cc.ParticleFire.create();
        fire.setPosition(cc.p(size.width * 0.75, 70));
        fire.setPosVar(cc.p(40, 10));
        this.addChild(fire);
        this.fire = fire;

        var title = cc.Label.createWithSystemFont("Gallery", "DejaVu Sans", 40);
        title.setPosition(cc.p(size.width / 2, size.height - 40));
        this.addChild(title);

        addMenuItem(this, "Back", cc.p(size.width - 80, size.height - 40), function () {
            cc.Director.getInstance().replaceScene(cc.TransitionProgressRadialCW.create(0.8, new DemoScene()));
        });
    }
});


// Tile ids of garden.png (see scripts/make-demo-art.py).
var GARDEN_GRASS = 1;
var GARDEN_DIRT = 2;
var GARDEN_FLOWER = 7;

// The third scene: garden.tmx, its "ground" layer under its "decor" layer,
// the hero at the spawn point of the map's "spawns" group. A tap on grass or
// dirt plants a flower in the decor layer, or picks the one growing there.
var GardenScene = cc.Scene.extend({
    onEnter: function () {
        this._super();
        var size = cc.Director.getInstance().getWinSize();
        cc.SpriteFrameCache.getInstance().addSpriteFrames("sheet.plist");

        var map = cc.TMXTiledMap.create("garden.tmx");
        this.addChild(map);
        this.map = map;
        this.ground = map.getLayer("ground");
        this.decor = map.getLayer("decor");

        var spawn = map.getObjectGroup("spawns").getObject("hero");
        this.hero = new Hero();
        this.hero.setPosition(cc.p(spawn.x + spawn.width / 2, spawn.y + spawn.height / 2));
        this.addChild(this.hero);

        var title = cc.Label.createWithSystemFont("Garden", "DejaVu Sans", 40);
        title.setPosition(cc.p(size.width / 2, size.height - 40));
        this.addChild(title);

        addMenuItem(this, "Back", cc.p(size.width - 80, size.height - 40), function () {
            cc.Director.getInstance().replaceScene(cc.TransitionSlideInL.create(0.6, new DemoScene()));
        });
        listenForTaps(this, this.tend);
    },

    // The map cell under a point of the scene; rows count from the map's top.
    cellAt: function (point) {
        var local = this.map.convertToNodeSpace(point);
        var tile = this.map.getTileSize();
        var cells = this.map.getMapSize();
        return cc.p(Math.floor(local.x / tile.width), cells.height - 1 - Math.floor(local.y / tile.height));
    },

    tend: function (point) {
        var cell = this.cellAt(point);
        var soil = this.ground.getTileGIDAt(cell);
        if (soil !== GARDEN_GRASS && soil !== GARDEN_DIRT)
            return;
        var growing = this.decor.getTileGIDAt(cell);
        if (growing === GARDEN_FLOWER)
            this.decor.removeTileAt(cell);
        else if (growing === 0)
            this.decor.setTileGID(GARDEN_FLOWER, cell);
    }
});
