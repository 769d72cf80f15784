// Bunnymark: COUNT sprites of 32x32 with alpha bouncing in the window, one
// cc.Sprite each, positions set from script every frame. The physics and the
// random numbers are the same in the raw reference program (raw.c), so both
// end with the same checksum.
var COUNT = __COUNT__;

var seed = 12345;
function random() {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed / 4294967296;
}

var size = cc.director.getWinSize();
var minX = 16, maxX = size.width - 16, minY = 16, maxY = size.height - 16;
var GRAVITY = 0.75;

var scene = new cc.Scene();
scene.init();
var bunnies = [];
for (var i = 0; i < COUNT; i++) {
    var sprite = new cc.Sprite("bunny.png");
    var b = { sprite: sprite, x: minX + random() * (maxX - minX), y: minY + random() * (maxY - minY),
              vx: random() * 10 - 5, vy: random() * 10 - 5 };
    sprite.setPosition(b.x, b.y);
    scene.addChild(sprite);
    bunnies.push(b);
}

var frames = 0;
scene.schedule(function () {
    for (var i = 0; i < bunnies.length; i++) {
        var b = bunnies[i];
        b.x += b.vx;
        b.y += b.vy;
        b.vy -= GRAVITY;
        if (b.x > maxX) { b.vx = -b.vx; b.x = maxX; }
        else if (b.x < minX) { b.vx = -b.vx; b.x = minX; }
        if (b.y < minY) {
            b.vy = -b.vy * 0.85;
            b.y = minY;
            if (random() > 0.5)
                b.vy += random() * 6;
        } else if (b.y > maxY) {
            b.vy = 0;
            b.y = maxY;
        }
        b.sprite.setPosition(b.x, b.y);
    }
    frames++;
    var sum = 0;
    if (frames % 100 === 0 || frames === FRAMES) {
        for (var j = 0; j < bunnies.length; j++)
            sum += bunnies[j].x + bunnies[j].y;
        cc.log("bunnymark: frame " + frames + " checksum " + sum.toFixed(3));
    }
});
var FRAMES = __FRAMES__;
cc.director.runWithScene(scene);
