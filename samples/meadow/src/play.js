// The play scene: the meadow's tile map, the basket the player steers with
// touches or the mouse, flowers falling at the level's pace, rocks bouncing
// across the grass, petals drifting down and a burst of petals for every
// flower caught. The scene is made with a physics world; the rocks' bounces
// are stepped here, as scripts have no physics bodies to give them.
var Meadow = Meadow || {};

Meadow.LIVES = 3;
Meadow.BASKET_SPEED = 760;
Meadow.GRAVITY = -700;
Meadow.FLOOR = 70;

// A small seeded generator (an LCG), so a level plays the same every time.
Meadow.random = function (seed) {
    var state = seed >>> 0;
    return function () {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        return state / 4294967296;
    };
};

Meadow.label = function (text, size) {
    var label = cc.Label.createWithSystemFont(text, Meadow.FONT, size);
    label.enableOutline(cc.color(40, 60, 20, 255), 2);
    return label;
};

Meadow.petals = function (total) {
    var texture = cc.Director.getInstance().getTextureCache().addImage("petal.png");
    var system = cc.ParticleExplosion.createWithTotalParticles(total);
    system.setTexture(texture);
    return system;
};

Meadow.playScene = function () {
    var scene = typeof cc.Scene.createWithPhysics === "function" ? cc.Scene.createWithPhysics() : new cc.Scene();
    var size = cc.Director.getInstance().getWinSize();
    var level = Meadow.level;
    var random = Meadow.random(level.seed);
    var game = { score: 0, lives: Meadow.LIVES, time: 0, nextFlower: 0.3, nextRock: 3.5,
                 flowers: [], rocks: [], paused: false, over: false, safeUntil: 0 };

    var map = cc.TMXTiledMap.create("meadow.tmx");
    scene.addChild(map, 0);

    // Petals drifting down over the meadow: the snow effect, tinted.
    var drift = cc.ParticleSnow.createWithTotalParticles(40);
    drift.setTexture(cc.Director.getInstance().getTextureCache().addImage("petal.png"));
    drift.setPosition(size.width / 2, size.height + 10);
    drift.setStartSize(12);
    drift.setEndSize(9);
    drift.setStartColor(cc.color(255, 200, 225, 255));
    drift.setEndColor(cc.color(255, 230, 240, 60));
    scene.addChild(drift, 1);

    var place = map.getObjectGroup("places").getObject("basket");
    var basket = cc.Sprite.create("basket.png");
    basket.setPosition(place.x + place.width / 2, place.y + place.height / 2);
    scene.addChild(basket, 3);
    var targetX = basket.getPositionX();

    // The score line, the best, the lives and the level's name.
    var scoreLabel = Meadow.label("Score 0", 30);
    scoreLabel.setAnchorPoint(0, 0.5);
    scoreLabel.setPosition(20, size.height - 30);
    scene.addChild(scoreLabel, 5);
    var bestLabel = Meadow.label("Best " + Meadow.Store.best(), 22);
    bestLabel.setAnchorPoint(0, 0.5);
    bestLabel.setPosition(20, size.height - 64);
    scene.addChild(bestLabel, 5);
    var levelLabel = Meadow.label("Level: " + level.name, 18);
    levelLabel.setPosition(size.width / 2, size.height - 24);
    scene.addChild(levelLabel, 5);
    var hearts = [];
    for (var i = 0; i < Meadow.LIVES; ++i) {
        var heart = cc.Sprite.create("heart.png");
        heart.setPosition(size.width - 200 + i * 30, size.height - 36);
        scene.addChild(heart, 5);
        hearts.push(heart);
    }

    var overlay = null;
    function show(page) {
        if (overlay)
            overlay.removeFromParent();
        overlay = page;
        if (page)
            scene.addChild(page, 10);
    }
    var handlers = {
        resume: function () {
            show(null);
            game.paused = false;
            Meadow.Sound.engine().resumeMusic();
        },
        settings: function () {
            show(Meadow.settingsPage(function () { show(Meadow.pauseMenu(handlers)); }));
        },
        quit: function () {
            Meadow.Sound.engine().resumeMusic();
            cc.Director.getInstance().replaceScene(Meadow.titleScene());
        }
    };
    var pauseButton = Meadow.button("II", 70, function () {
        if (game.paused || game.over)
            return;
        game.paused = true;
        Meadow.Sound.engine().pauseMusic();
        show(Meadow.pauseMenu(handlers));
    });
    pauseButton.setPosition(size.width - 50, size.height - 40);
    scene.addChild(pauseButton, 6);

    // Steering: the basket heads for the last touched point's x.
    var listener = cc.EventListenerTouchOneByOne.create();
    listener.onTouchBegan = function (touch) {
        if (game.paused || game.over)
            return false;
        targetX = touch.getLocation().x;
        return true;
    };
    listener.onTouchMoved = function (touch) {
        targetX = touch.getLocation().x;
    };
    cc.Director.getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(listener, scene);

    function spawnFlower(x) {
        var flower = cc.Sprite.create("flower.png");
        flower.setPosition(x, size.height + 20);
        flower.speed = level.flowerSpeed * (0.85 + 0.3 * random());
        flower.spin = (random() - 0.5) * 240;
        scene.addChild(flower, 2);
        game.flowers.push(flower);
    }

    function spawnRock() {
        var fromLeft = random() < 0.5;
        var rock = cc.Sprite.create("rock.png");
        rock.setPosition(fromLeft ? 30 : size.width - 30, 420 + 80 * random());
        rock.vx = (fromLeft ? 1 : -1) * (130 + 90 * random());
        rock.vy = 0;
        scene.addChild(rock, 4);
        game.rocks.push(rock);
    }

    function burst(x, y) {
        var petals = Meadow.petals(30);
        petals.setPosition(x, y);
        petals.setDuration(0.1);
        petals.setLife(0.6);
        petals.setLifeVar(0.2);
        petals.setSpeed(150);
        petals.setSpeedVar(40);
        petals.setStartSize(16);
        petals.setEndSize(6);
        petals.setStartColor(cc.color(250, 130, 190, 255));
        petals.setStartColorVar(cc.color(5, 40, 30, 0));
        petals.setEndColor(cc.color(255, 230, 120, 0));
        petals.setEndColorVar(cc.color(0, 0, 0, 0));
        petals.setAutoRemoveOnFinish(true);
        scene.addChild(petals, 6);
    }

    function catchFlower(flower) {
        game.score += 1;
        scoreLabel.setString("Score " + game.score);
        if (Meadow.Store.offerScore(game.score))
            bestLabel.setString("Best " + game.score);
        burst(flower.getPositionX(), flower.getPositionY());
        Meadow.Sound.effect("catch");
    }

    function bump(rock) {
        game.lives -= 1;
        hearts[game.lives].setVisible(false);
        rock.vy = 520;
        rock.vx = rock.getPositionX() < basket.getPositionX() ? -Math.abs(rock.vx) : Math.abs(rock.vx);
        game.safeUntil = game.time + 1;
        basket.runAction(cc.Blink.create(1, 6));
        Meadow.Sound.effect("bump");
        if (game.lives === 0)
            gameOver();
    }

    function gameOver() {
        game.over = true;
        cc.log("Meadow: game over, score " + game.score);
        var best = Meadow.Store.best();
        var panel = Meadow.gameOverPanel(game.score, best, game.score > 0 && game.score === best, {
            again: function () { cc.Director.getInstance().replaceScene(Meadow.playScene()); },
            title: function () { cc.Director.getInstance().replaceScene(Meadow.titleScene()); }
        });
        show(panel);
        Meadow.Net.postScore(game.score, function (text) {
            if (overlay === panel)
                panel.board.setString(text);
        });
    }

    function step(dt) {
        game.time += dt;
        var bx = basket.getPositionX(), by = basket.getPositionY();
        var move = Math.max(-Meadow.BASKET_SPEED * dt, Math.min(Meadow.BASKET_SPEED * dt, targetX - bx));
        bx = Math.max(48, Math.min(size.width - 48, bx + move));
        basket.setPositionX(bx);

        if (game.time >= game.nextFlower) {
            // The day's first flower falls straight into the basket.
            spawnFlower(game.flowers.length === 0 && game.score === 0 ? bx : 40 + random() * (size.width - 80));
            game.nextFlower = game.time + 1 / level.flowersPerSecond;
        }
        if (game.time >= game.nextRock && game.rocks.length < level.rocks) {
            spawnRock();
            game.nextRock = game.time + 4;
        }

        game.flowers = game.flowers.filter(function (flower) {
            var y = flower.getPositionY() - flower.speed * dt;
            flower.setPositionY(y);
            flower.setRotation(flower.getRotation() + flower.spin * dt);
            var x = flower.getPositionX();
            if (Math.abs(x - bx) < 50 && y < by + 26 && y > by - 10) {
                catchFlower(flower);
                flower.removeFromParent();
                return false;
            }
            if (y < -30) {
                flower.removeFromParent();
                return false;
            }
            return true;
        });

        game.rocks.forEach(function (rock) {
            rock.vy += Meadow.GRAVITY * dt;
            var x = rock.getPositionX() + rock.vx * dt, y = rock.getPositionY() + rock.vy * dt;
            if (y < Meadow.FLOOR) {
                y = Meadow.FLOOR;
                rock.vy = 480 + 60 * random();
            }
            if (x < 24 || x > size.width - 24) {
                x = Math.max(24, Math.min(size.width - 24, x));
                rock.vx = -rock.vx;
            }
            rock.setPosition(x, y);
            rock.setRotation(rock.getRotation() + rock.vx * dt);
            // The rock (radius 22) against the basket's box (96 x 44).
            var nx = Math.max(bx - 48, Math.min(bx + 48, x)), ny = Math.max(by - 22, Math.min(by + 22, y));
            if (!game.over && game.time >= game.safeUntil && (x - nx) * (x - nx) + (y - ny) * (y - ny) < 22 * 22)
                bump(rock);
        });
    }

    scene.schedule(function (dt) {
        if (!game.paused && !game.over)
            step(Math.min(dt, 0.05));
    }, 0);
    return scene;
};
