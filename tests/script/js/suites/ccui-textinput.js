// frames: 18
// type: Bob\b\bx 12
// type: 34ééé\n
// type: héllo wörld\b\n
// type: dropped
// The text field and the edit box of ccui: their create forms and failure
// texts, then real touches that focus them and the player's typed keys
// (above, typed once the first scene has entered) reaching them through the
// window system: the edit box takes the keys until Return (its length limit refuses
// an edit that would pass it: the three characters of no key come as one), then the text field takes the rest (cut to
// its limit, masked) until its Return; the field's events reach a script
// listener. Then the gallery page, built through a stand-in of the gallery
// and tapped. Both screens are drawn to files in the writable folder.
require("script/assert.js");
require("script/touch.js");
require("script/gallery.js");

var director = cc.Director.getInstance();
var winSize = director.getWinSize();
var files = cc.FileUtils.getInstance();
cc.SpriteFrameCache.getInstance().addSpriteFrames("sheet.plist");

// The keys arrive at the refresh after the one that entered the scene. The
// director's first frame after launch draws nothing (its time step is zero);
// the suite spends it below, so that the first refresh draws a real frame:
// the scene enters and the touches of its onEnter focus the fields, and the
// keys come with the second refresh (the frame numbers below count on it).
var focused = false;
var FocusScene = cc.Scene.extend({
    onEnter: function () {
        this._super();
        if (focused)
            return;
        focused = true;
        // The field first, then the box, which takes the keys first.
        tapOn(field);
        tapOn(box);
    }
});
var scene = new FocusScene();
director.runWithScene(scene);
var boxSize = { width: 300, height: 50 };

// --- text field: making ----------------------------------------------------------------

var plain = ccui.TextField.create();
assert.ok(plain instanceof ccui.TextField && plain instanceof ccui.Widget && plain instanceof cc.Node);
assert.equal(plain.getString(), "");
var named = ccui.TextField.create("your name", "Arial", 24);
assert.equal(named.getPlaceHolder(), "your name");
assert.equal(named.getFontName(), "Arial");
assert.equal(named.getFontSize(), 24);
assert.ok(ccui.TextField.createInstance() instanceof ccui.TextField);
var made = new ccui.TextField();
assert.equal(made.getString(), "");
made.setString("later");
assert.equal(made.getString(), "later");
var Sub = ccui.TextField.extend({
    ctor: function (text) {
        this._super();
        this.setString(text);
    }
});
assert.equal(new Sub("from ctor").getString(), "from ctor");

[
    [function () { ccui.TextField.create("a", "Arial"); }, "js_calyx_ui_TextField_create : wrong number of arguments"],
    [function () { ccui.TextField.create("a", "Arial", NaN); },
        "js_calyx_ui_TextField_create : wrong number of arguments"],
    [function () { ccui.TextField.createInstance(1); },
        "js_calyx_ui_TextField_createInstance : wrong number of arguments"],
    [function () { named.setPlaceHolderColor(5); },
        "js_calyx_ui_TextField_setPlaceHolderColor : wrong number of arguments"],
    [function () { named.setPlaceHolderColor(null); },
        "js_calyx_ui_TextField_setPlaceHolderColor : wrong number of arguments"],
    [function () { named.setPlaceHolderColor(); },
        "js_calyx_ui_TextField_setPlaceHolderColor : wrong number of arguments"],
    [function () { named.setTextColor(null); }, "js_calyx_ui_TextField_setTextColor : Error processing arguments"],
    [function () { named.setMaxLength(NaN); }, "js_calyx_ui_TextField_setMaxLength : Error processing arguments"],
    [function () { named.hitTest(); },
        "js_calyx_ui_TextField_hitTest : wrong number of arguments: 0, was expecting 1"],
    [function () { named.getString(1); },
        "js_calyx_ui_TextField_getString : wrong number of arguments: 1, was expecting 0"],
    [function () { ccui.TextField.prototype.attachWithIME.call(ccui.TextField.prototype); },
        "js_calyx_ui_TextField_attachWithIME : Invalid Native Object"]
].forEach(function (row, i) {
    assert.throws(row[0], row[1], "text field failure " + i);
});

// Placeholder colour: any object takes the four-component form.
named.setPlaceHolderColor({ r: 10, g: 20, b: 30, a: 40 });
assert.equal(JSON.stringify(named.getPlaceHolderColor()), '{"r":10,"g":20,"b":30,"a":40}');
named.setPlaceHolderColor({ r: 200, g: 100, b: 50 });
var three = named.getPlaceHolderColor();
assert.equal(JSON.stringify([three.r, three.g, three.b]), "[200,100,50]");

// The mask: one printable character; the getter answers the last text given.
named.setPasswordStyleText("#");
assert.equal(named.getPasswordStyleText(), "#");
named.setPasswordStyleText("a\u0000b");
assert.equal(named.getPasswordStyleText(), "a", "a NUL cuts the text");

// Flags a script may set and clear; the frame's update raises one event each.
named.setInsertText(true);
named.setDeleteBackward("yes");
assert.equal(named.getInsertText() && named.getDeleteBackward(), true);
named.setInsertText(0);
assert.equal(named.getInsertText(), false);

// Limits and sizes a script can get wrong: no crash, drawn below.
named.setMaxLengthEnabled(true);
named.setMaxLength(2147483647);
assert.equal(named.getMaxLength(), 2147483647);
named.setString("kept whole");
assert.equal(named.getString(), "kept whole");
named.setMaxLength(-5);
assert.equal(named.getString(), "", "a negative limit keeps nothing");
named.setMaxLength(4);
named.setString("abcdef");
assert.equal(named.getString(), "abcd");
named.ignoreContentAdaptWithSize(false);
named.setTextAreaSize({ width: -50, height: -10 });
named.setTouchSize({ width: -5, height: NaN });
named.setTouchAreaEnabled(true);
assert.equal(named.hitTest({ x: 0, y: 0 }), false);
named.setTouchAreaEnabled(false);
named.setFontSize(-3);
named.setPosition(winSize.width / 2, 40);
scene.addChild(named);

// --- edit box: making --------------------------------------------------------------------

function nine(file) {
    return cc.Scale9Sprite.create(file || "blue.png");
}
var bare = new ccui.EditBox();
assert.equal(bare.getString(), "", "no native field before init");
assert.equal(bare.getPlaceHolder(), "");
bare.setPlaceHolder("stored");
assert.equal(bare.getPlaceHolder(), "stored");
assert.equal(bare.getMaxLength(), 0);
bare.setMaxLength(12);
assert.equal(bare.getMaxLength(), 12);
var first = nine();
assert.equal(bare.initWithSizeAndBackgroundSprite(boxSize, first), true);
assert.equal(first.getParent(), bare, "the sprite is the background");
bare.setString("abc");
assert.equal(bare.getString(), "abc");
bare.setString(123);
assert.equal(bare.getString(), "123", "a number by its string form");
// A second initialisation replaces the background.
var second = nine("green.png");
assert.equal(bare.initWithSizeAndBackgroundSprite(boxSize, second), true);
assert.equal(first.getParent(), null);
assert.equal(second.getParent(), bare);
// A sprite that is in another tree already is refused.
var owned = nine();
scene.addChild(owned);
assert.equal(new ccui.EditBox().initWithSizeAndBackgroundSprite(boxSize, owned), false);
assert.equal(owned.getParent(), scene);
scene.removeChild(owned);
assert.equal(new ccui.EditBox().initWithSizeAndBackgroundSprite(boxSize, "blue.png", 1), true, "a frame name");
assert.equal(new ccui.EditBox().initWithSizeAndBackgroundSprite(boxSize, "no such frame", 1), false);
assert.equal(new ccui.EditBox().initWithSizeAndBackgroundSprite(boxSize, "no such frame", 5), false,
             "every source but 0 names a frame");

var sprites = [nine(), nine(), nine()];
var fromSprites = ccui.EditBox.create(boxSize, sprites[0], sprites[1], sprites[2]);
assert.ok(fromSprites instanceof ccui.EditBox && fromSprites instanceof ccui.Widget);
assert.equal(sprites[0].getParent(), fromSprites, "only the normal sprite is used");
assert.equal(sprites[1].getParent() || sprites[2].getParent(), null);
var pair = [nine(), nine()];
assert.equal(pair[0].getParent(), null);
assert.equal(ccui.EditBox.create(boxSize, pair[0], pair[1]) instanceof ccui.EditBox, true);
assert.equal(pair[0].getParent() instanceof ccui.EditBox, true);
assert.ok(ccui.EditBox.create(boxSize, "blue.png") instanceof ccui.EditBox, "a file");
assert.ok(ccui.EditBox.create(boxSize, "red.png", 1) instanceof ccui.EditBox, "a frame");
// A third argument that converts to a number takes the file form.
assert.ok(ccui.EditBox.create(boxSize, "blue.png", null) instanceof ccui.EditBox);

[
    [function () { ccui.EditBox.create(boxSize, {}); }, "Invalid Native Object"],
    [function () { ccui.EditBox.create(boxSize, nine(), {}); }, "Invalid Native Object"],
    [function () { ccui.EditBox.create(boxSize); }, "js_calyx_ui_EditBox_create : wrong number of arguments"],
    [function () { ccui.EditBox.create(boxSize, nine(), nine(), nine(), nine()); },
        "js_calyx_ui_EditBox_create : wrong number of arguments"],
    [function () { bare.initWithSizeAndBackgroundSprite(boxSize); },
        "js_calyx_ui_EditBox_initWithSizeAndBackgroundSprite : wrong number of arguments"],
    [function () { bare.getString(1); },
        "js_calyx_ui_EditBox_getText : wrong number of arguments: 1, was expecting 0"],
    [function () { ccui.EditBox.prototype.setString.call(ccui.EditBox.prototype, "x"); },
        "js_calyx_ui_EditBox_setText : Invalid Native Object"],
    [function () { bare.setFontColor(5); }, "js_calyx_ui_EditBox_setFontColor : Error processing arguments"],
    [function () { bare.setFontSize(NaN); }, "js_calyx_ui_EditBox_setFontSize : Error processing arguments"],
    [function () { bare.setFont("Arial"); },
        "js_calyx_ui_EditBox_setFont : wrong number of arguments: 1, was expecting 2"]
].forEach(function (row, i) {
    assert.throws(row[0], row[1], "edit box failure " + i);
});
assert.equal(bare.setFontColor({ r: 255, g: 0, b: 0 }), undefined);
// Keyboard kinds, entry flags and return keys out of range change nothing.
[-1, 0, 1, 2, 5, 7, 99].forEach(function (value) {
    bare.setInputMode(value);
    bare.setInputFlag(value === 0 ? 1 : value);
    bare.setReturnType(value);
});
// A box of negative size is drawn without harm.
var odd = ccui.EditBox.create({ width: -40, height: -10 }, "blue.png");
odd.setString("odd");
odd.setPosition(20, 20);
scene.addChild(odd);

// --- the two fields on screen ------------------------------------------------------------

// The password field: limit 5, masked, events to a listener.
var field = ccui.TextField.create("password", "Arial", 30);
field.setMaxLengthEnabled(true);
field.setMaxLength(5);
field.setPasswordEnabled(true);
field.setPasswordStyleText("*");
field.setPosition(winSize.width / 2, winSize.height - 150);
scene.addChild(field);
var heard = [];
field.addEventListener(function (sender, type) {
    heard.push((sender === field ? "" : "?") + type);
});

// A listener that replaces itself while it runs.
var swapped = [];
var swapper = ccui.TextField.create();
swapper.addEventListener(function (sender, type) {
    swapped.push("first " + type);
    sender.addEventListener(function (s, t) { swapped.push("second " + t); });
});
swapper.setInsertText(true);
swapper.setDeleteBackward(true);
scene.addChild(swapper);

var box = ccui.EditBox.create(boxSize, "blue.png");
box.setPlaceHolder("your name");
box.setFont("Arial", 28);
box.setFontColor({ r: 255, g: 255, b: 0 });
box.setMaxLength(8);
box.setInputMode(6);
box.setReturnType(1);
box.setPosition(winSize.width / 2, winSize.height - 300);
scene.addChild(box);

var secret = ccui.EditBox.create(boxSize, "green.png");
secret.setInputFlag(0);
secret.setFont("Arial", 28);
secret.setString("hidden");
secret.setPosition(winSize.width / 2, winSize.height - 400);
scene.addChild(secret);

// A script delegate hears the box's editing, with itself as `this`.
var edits = [];
var boxDelegate = {
    editBoxEditingDidBegin: function (sender) { edits.push(seen(this, sender) + "begin"); },
    editBoxTextChanged: function (sender, text) { edits.push(seen(this, sender) + "changed " + text); },
    editBoxEditingDidEnd: function (sender) { edits.push(seen(this, sender) + "end"); },
    editBoxReturn: function (sender) { edits.push(seen(this, sender) + "return"); }
};
function seen(self, sender) { return self === boxDelegate && sender === box ? "" : "?"; }
box.setDelegate(boxDelegate);
// Every method is optional; null takes a delegate away.
secret.setDelegate({});
secret.setDelegate(null);
[
    [function () { box.setDelegate(5); }, "js_calyx_ui_EditBox_setDelegate : Error processing arguments"],
    [function () { box.setDelegate(); },
        "js_calyx_ui_EditBox_setDelegate : wrong number of arguments: 0, was expecting 1"],
    [function () { ccui.EditBox.prototype.setDelegate.call({}, null); },
        "js_calyx_ui_EditBox_setDelegate : Invalid Native Object"],
].forEach(function (row, i) {
    assert.throws(row[0], row[1], "edit box delegate failure " + i);
});

function tapOn(widget) {
    var size = widget.getContentSize();
    var at = widget.convertToWorldSpace({ x: size.width / 2, y: size.height / 2 });
    touch.send(0, at.x, at.y);
    touch.send(2, at.x, at.y);
}

director.drawScene();

var canvas = cc.RenderTexture.create(winSize.width, winSize.height);
canvas.retain();
var saved = false;
assert.frames(8, function (frame) {
    if (frame === 2) {
        assert.ok(focused, "the scene entered with the first frame");
    } else if (frame === 3) {
        assert.equal(box.getString(), "Bx 1234", "backspaces and the refused edit past the limit");
        assert.equal(edits[0], "begin", edits.join());
        assert.equal(edits.slice(-3).join("|"), "changed Bx 1234|end|return", edits.join());
        assert.equal(edits.join().indexOf("?"), -1, "this and the sender: " + edits.join());
        assert.equal(field.getString(), "h\u00e9ll", "cut to 5 characters, one deleted, then Return");
        assert.equal(field.getStringLength(), 4, "the mask: one star a character");
        assert.equal(heard.join(), "0,1,2,3", "attach, then detach, insert and delete in that order");
        assert.equal(swapped.join(), "first 2,second 3");
        assert.equal(field.getAttachWithIME() || field.getInsertText() || field.getDeleteBackward(), false,
                     "raised flags are cleared");
        // Flags set by the script raise their events at the next update.
        field.setDeleteBackward(true);
    } else if (frame === 4) {
        assert.equal(heard.join(), "0,1,2,3,3");
        // A tap on the field attaches it again, one elsewhere detaches it.
        tapOn(field);
        touch.send(0, winSize.width - 5, 5);
        touch.send(2, winSize.width - 5, 5);
    } else if (frame === 5) {
        assert.equal(heard.slice(5).join(), "0,1");
        canvas.beginWithClear(0, 0, 0, 1);
        scene.visit();
        canvas.end();
        assert.ok(canvas.saveToFile("textinput.png", 1, true, function () { saved = true; }));
    }
}, function () {
    // "dropped" was typed after both Returns: nobody took it.
    assert.equal(box.getString() + "|" + field.getString(), "Bx 1234|h\u00e9ll");
    assert.equal(secret.getString(), "hidden");
    assert.ok(saved && files.isFileExist(files.getWritablePath() + "textinput.png"));
    galleryPage();
});

// --- the gallery page, built through a stand-in of the gallery ---------------------------

function galleryPage() {
    var built = loadGalleryPage("pages/textinput.js");
    assert.equal(built.title, "Text input");
    var kids = built.page.getChildren();
    var fields = kids.filter(function (k) { return k instanceof ccui.TextField; });
    var boxes = kids.filter(function (k) { return k instanceof ccui.EditBox; });
    assert.equal(fields.length + "," + boxes.length, "2,1");
    assert.equal(fields[0].getMaxLength(), 12);
    assert.equal(fields[1].isPasswordEnabled(), true);
    var status = kids.filter(function (k) {
        return k instanceof cc.LabelTTF && k.getString().indexOf("Tap") === 0;
    })[0];
    saved = false;
    // The page's scene enters during the first frame.
    assert.frames(4, function (frame) {
        if (frame === 2) {
            // A tap near the box's left end attaches the field.
            var at = fields[1].convertToWorldSpace({ x: 10, y: 10 });
            touch.send(0, at.x, at.y);
            touch.send(2, at.x, at.y);
            fields[1].setString("secret");
            boxes[0].setString("me@example.org");
        } else if (frame === 4) {
            // Attached by the tap; the masked setString goes through the input as well.
            assert.equal(status.getString(), "Password: text typed (6 of 8)");
            canvas.beginWithClear(0, 0, 0, 1);
            director.getRunningScene().visit();
            canvas.end();
            assert.ok(canvas.saveToFile("textinput-page.png", 1, true, function () { saved = true; }));
        }
    }, function () {
        assert.frames(3, null, function () {
            assert.ok(saved);
            canvas.release();
            assert.done();
        });
    });
}
