// frames: 8
// The ui widgets in the running player: button, check box, image view, text,
// atlas text, loading bar, slider and bitmap-font text made by create (each
// argument form), by createInstance and by new; their failure texts; touches
// sent through the event dispatcher reaching script click listeners (button
// click, check box toggled on and off, slider percent); one frame drawn.
require("script/assert.js");

var director = cc.Director.getInstance();
var dispatcher = director.getEventDispatcher();
var winSize = director.getWinSize();
cc.SpriteFrameCache.getInstance().addSpriteFrames("sheet.plist");

var scene = new cc.Scene();
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

function json(value) {
    return JSON.stringify(value);
}

// --- making: create forms, createInstance, new -----------------------------------------

[
    ["Button", [[], ["red.png"], ["red.png", "blue.png"], ["red.png", "blue.png", "green.png"],
        ["red.png", "blue.png", "red.png", 1]]],
    ["CheckBox", [[], ["red.png", "blue.png", "green.png", "red.png", "blue.png"],
        ["red.png", "blue.png", "red.png", "red.png", "blue.png", 1]]],
    ["ImageView", [[], ["red.png"], ["blue.png", 1]]],
    ["Text", [[], ["hello", "Arial", 20]]],
    ["TextAtlas", [[], ["123", "digits.png", 8, 12, "0"]]],
    ["LoadingBar", [[], ["bar.png"], ["bar.png", 40]]],
    ["Slider", [[]]],
    ["TextBMFont", [[], ["ab", "suite.fnt"]]]
].forEach(function (row) {
    var Class = ccui[row[0]];
    row[1].forEach(function (args) {
        var made = Class.create.apply(Class, args);
        assert.ok(made instanceof Class && made instanceof ccui.Widget, row[0] + ".create(" + json(args) + ")");
    });
    assert.ok(Class.createInstance() instanceof Class, row[0] + ".createInstance");
    var bare = new Class();
    assert.ok(bare instanceof Class && bare.__nativeObj, "new " + row[0]);
});

// Widgets made by new have run no init, yet take every operation.
var bareButton = new ccui.Button();
bareButton.setTitleText("bare");
assert.equal(bareButton.getTitleText(), "bare");
bareButton.setFlippedX(true);
bareButton.setContentSize(30, 20);
assert.equal(bareButton.init("red.png"), true);
scene.addChild(bareButton);
var bareText = new ccui.Text();
bareText.setString("x");
assert.equal(bareText.init("text", "Arial", 12), true);
assert.equal(bareText.getString(), "text");

// Script subclasses through "ctor".
var Toggle = ccui.CheckBox.extend({
    ctor: function (images) {
        this._super();
        this.init.apply(this, images);
    }
});
var toggle = new Toggle(["red.png", "blue.png", "green.png", "red.png", "blue.png"]);
assert.ok(toggle instanceof Toggle && toggle instanceof ccui.CheckBox);
assert.ok(toggle.isIgnoreContentAdaptWithSize(), "the subclass's init ran");

// --- values across the border ------------------------------------------------------------

var button = ccui.Button.create("red.png", "blue.png", "green.png");
button.setTitleFontSize(12.5);
assert.equal(button.getTitleFontSize(), 12, "the button keeps a whole font size");
button.setZoomScale(0.1);
assert.equal(button.getZoomScale(), Math.fround(0.1), "single precision, widened");
button.setTitleColor({ r: 1, g: 2, b: 3 });
assert.equal(json(button.getTitleColor()), json({ r: 1, g: 2, b: 3 }));
button.setTitleFontName("Arial");
assert.equal(button.getTitleFontName(), "Arial");
assert.ok(button.getTitleRenderer() instanceof cc.Label);
assert.ok(button.getTitleRenderer() === button.getTitleRenderer(), "one script object for the title label");
var inset = { x: 2, y: 3, width: 4, height: 5 };
button.setCapInsets(inset);
["getCapInsetsNormalRenderer", "getCapInsetsPressedRenderer", "getCapInsetsDisabledRenderer"].forEach(function (getter) {
    assert.equal(json(button[getter]()), json(inset), getter);
});
button.setScale9Enabled(true);
assert.equal(button.isScale9Enabled(), true);

var box = ccui.CheckBox.create("red.png", "blue.png", "green.png", "red.png", "blue.png");
[[1, true], ["yes", true], [0, false], ["", false], [null, false], [undefined, false]].forEach(function (row) {
    box.setSelected(!row[1]);
    box.setSelected(row[0]);
    assert.equal(box.isSelected(), row[1], "setSelected(" + json(row[0]) + ")");
});

var image = ccui.ImageView.create("red.png");
image.setScale9Enabled(true);
image.setCapInsets({ x: 1, y: 1, width: 2, height: 2 });
assert.equal(json(image.getCapInsets()), json({ x: 1, y: 1, width: 2, height: 2 }));
assert.equal(image._init("blue.png", 0), true);

var text = ccui.Text.create("hello", "Arial", 20);
assert.equal(text.getFontSize(), 20);
assert.equal(text.getStringLength(), 5);
text.setTextHorizontalAlignment(2);
assert.equal(text.getTextHorizontalAlignment(), 2);
text.setTextVerticalAlignment(1);
assert.equal(text.getTextVerticalAlignment(), 1);
text.setTextColor({ r: 10, g: 20, b: 30, a: 40 });
assert.equal(json(text.getTextColor()), json({ r: 10, g: 20, b: 30, a: 40 }));
text.setTextAreaSize({ width: 100, height: 30 });
assert.equal(json(text.getTextAreaSize()), json({ width: 100, height: 30 }));
text.enableShadow();
text.enableOutline({ r: 0, g: 0, b: 0, a: 255 });
text.enableGlow({ r: 255, g: 0, b: 0, a: 255 });
text.disableEffect();
text.setFontName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
assert.equal(text.getType(), 1, "a font file");
text.setFontName("NoSuchFont");
assert.equal(text.getType(), 0, "a platform font name");

var atlas = ccui.TextAtlas.create("123", "digits.png", 8, 12, "0");
assert.equal(atlas.getString(), "123");
atlas.setString("4567");
assert.equal(atlas.getStringLength(), 4);
atlas.adaptRenderers();

assert.equal(ccui.LoadingBar.create().getPercent(), 100, "the engine's initial percent");
assert.equal(ccui.LoadingBar.create("bar.png").getPercent(), 0, "the native's default");
var bar = ccui.LoadingBar.create("bar.png", 40);
assert.equal(bar.getPercent(), 40);
bar.setPercent(150);
assert.equal(bar.getPercent(), 40, "out of range is ignored");
bar.setDirection(1);
assert.equal(bar.getDirection(), 1);

var slider = ccui.Slider.create();
[[50, 50], [150, 100], [-5, 0]].forEach(function (row) {
    slider.setPercent(row[0]);
    assert.equal(slider.getPercent(), row[1], "setPercent(" + row[0] + ")");
});
slider.setCapInsetProgressBarRebderer({ x: 1, y: 2, width: 3, height: 4 });
assert.equal(json(slider.getCapInsetsProgressBarRebderer()), json({ x: 1, y: 2, width: 3, height: 4 }));
slider.setCapInsetsBarRenderer({ x: 1, y: 1, width: 1, height: 1 });
assert.equal(json(slider.getCapInsetsBarRenderer()), json({ x: 1, y: 1, width: 1, height: 1 }));

var font = ccui.TextBMFont.create("ab", "suite.fnt");
assert.equal(font.getString(), "ab");
font.setString("abc");
assert.equal(font.getStringLength(), 3);

// --- failure texts -------------------------------------------------------------------------

var counted = " : wrong number of arguments: ";
[
    [function () { ccui.Button.create("a", "b", "c", 1, 0); }, "js_calyx_ui_Button_create : wrong number of arguments"],
    [function () { ccui.Button.create("a", "b", "c", undefined); }, "js_calyx_ui_Button_create : wrong number of arguments"],
    [function () { ccui.Button.createInstance(1); }, "js_calyx_ui_Button_createInstance : wrong number of arguments"],
    [function () { button.loadTextures("a"); }, "js_calyx_ui_Button_loadTextures" + counted + "1, was expecting 2"],
    [function () { button.loadTextures("a", "b", "c", 0, 1); }, "js_calyx_ui_Button_loadTextures" + counted + "5, was expecting 2"],
    [function () { button.setCapInsets(null); }, "js_calyx_ui_Button_setCapInsets : Error processing arguments"],
    [function () { button.loadTextureNormal("a", NaN); }, "js_calyx_ui_Button_loadTextureNormal : Error processing arguments"],
    [function () { ccui.Button.prototype.getTitleText.call(ccui.Button.prototype); },
        "js_calyx_ui_Button_getTitleText : Invalid Native Object"],
    [function () { ccui.CheckBox.create("a", "b", "c", "d"); }, "js_calyx_ui_CheckBox_create : wrong number of arguments"],
    [function () { box.init("a", "b", "c", "d"); }, "js_calyx_ui_CheckBox_init" + counted + "4, was expecting 5"],
    [function () { image._init(); }, "js_calyx_ui_ImageView_init" + counted + "0, was expecting 1"],
    [function () { ccui.ImageView.create("a", 0, 1); }, "js_calyx_ui_ImageView_create : wrong number of arguments"],
    [function () { ccui.Text.create("a"); }, "js_calyx_ui_Text_create : wrong number of arguments"],
    [function () { ccui.Text.create("a", "b"); }, "js_calyx_ui_Text_create : wrong number of arguments"],
    [function () { text.enableShadow({ r: 0, g: 0, b: 0, a: 255 }, { width: 1, height: 1 }, 0, 1); },
        "js_calyx_ui_Text_enableShadow" + counted + "4, was expecting 0"],
    [function () { text.enableOutline(); }, "js_calyx_ui_Text_enableOutline" + counted + "0, was expecting 1"],
    [function () { text.setTextColor(null); }, "js_calyx_ui_Text_setTextColor : Error processing arguments"],
    [function () { atlas.setProperty("1", "digits.png", 8, 12); },
        "js_calyx_ui_TextAtlas_setProperty" + counted + "4, was expecting 5"],
    [function () { ccui.TextAtlas.create("1"); }, "js_calyx_ui_TextAtlas_create : wrong number of arguments"],
    [function () { bar.setDirection(undefined); }, "js_calyx_ui_LoadingBar_setDirection : Error processing arguments"],
    [function () { ccui.LoadingBar.create("a", 1, 2); }, "js_calyx_ui_LoadingBar_create : wrong number of arguments"],
    [function () { slider.loadBarTexture(); }, "js_calyx_ui_Slider_loadBarTexture" + counted + "0, was expecting 1"],
    [function () { slider.loadBarTexture("a", 0, 1); }, "js_calyx_ui_Slider_loadBarTexture" + counted + "3, was expecting 1"],
    [function () { slider.loadBarTexture("a", NaN); }, "js_calyx_ui_Slider_loadBarTexture : Error processing arguments"],
    [function () { slider.loadSlidBallTextures("a", "b"); },
        "js_calyx_ui_Slider_loadSlidBallTextures" + counted + "2, was expecting 3"],
    [function () { slider.setCapInsets(null); }, "js_calyx_ui_Slider_setCapInsets : Error processing arguments"],
    [function () { ccui.Slider.create(1); }, "js_calyx_ui_Slider_create : wrong number of arguments"],
    [function () { ccui.TextBMFont.create("a"); }, "js_calyx_ui_TextBMFont_create : wrong number of arguments"],
    [function () { font.setString(); }, "js_calyx_ui_TextBMFont_setString" + counted + "0, was expecting 1"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- a screen of widgets, touched ---------------------------------------------------------

function place(widget, x, y) {
    widget.setPosition(x, y);
    scene.addChild(widget);
    return widget;
}
var shown = place(ccui.Button.create("green.png", "blue.png"), 80, 560);
shown.setScale9Enabled(true);
shown.setContentSize(80, 40);
shown.setTitleText("OK");
shown.setTitleFontSize(20);
var check = place(ccui.CheckBox.create("red.png", "green.png", "blue.png", "red.png", "blue.png"), 200, 560);
check.setSelected(false);
check.setScale(3);
place(ccui.ImageView.create("blue.png"), 300, 560).setScale(3);
var loading = place(ccui.LoadingBar.create("bar.png", 50), 480, 560);
loading.setScale(3);
var track = place(ccui.Slider.create(), 480, 400);
track.loadBarTexture("bar.png");
track.loadProgressBarTexture("bar.png");
track.loadSlidBallTextures("red.png", "blue.png", "green.png");
track.setScale(3);
place(ccui.Text.create("Calyx widgets", "Arial", 28), 200, 400);
place(ccui.TextAtlas.create("0123", "digits.png", 8, 12, "0"), 200, 300).setScale(3);
place(ccui.TextBMFont.create("abc", "suite.fnt"), 480, 300).setScale(2);

var finger = null;
function touch(code, x, y) {
    if (code === 0)
        finger = new cc.Touch();
    finger.setTouchInfo(5, x, winSize.height - y);
    var event = new cc.EventTouch();
    event.setEventCode(code);
    event.setTouches([finger]);
    dispatcher.dispatchEvent(event);
}
function tap(x, y) {
    touch(0, x, y);
    touch(2, x, y);
}

var heard = [];
shown.addClickEventListener(function (sender) {
    heard.push("button:" + (sender === shown));
});
check.addClickEventListener(function (sender) {
    heard.push("check");
});
track.addClickEventListener(function (sender) {
    heard.push("slider:" + sender.getPercent());
});

assert.frames(2, null, function () {
    tap(80, 560);
    tap(80 + 200, 560 + 200);
    assert.equal(heard.join("|"), "button:true", "a tap on the button clicks it; one elsewhere does not");

    tap(200, 560);
    assert.equal(check.isSelected(), true, "the first tap selects the check box");
    tap(200, 560);
    assert.equal(check.isSelected(), false, "the second unselects it");
    assert.equal(heard.slice(1).join("|"), "check|check");

    // The ball sits at the bar's left end; dragged to three quarters of the bar.
    var size = track.getContentSize();
    var from = track.convertToWorldSpace({ x: 0, y: size.height / 2 });
    var to = track.convertToWorldSpace({ x: size.width * 0.75, y: size.height / 2 });
    touch(0, from.x, from.y);
    touch(1, to.x, to.y);
    touch(2, to.x, to.y);
    assert.equal(track.getPercent(), 75, "the touch moved the slider");
    assert.equal(heard[heard.length - 1], "slider:75", "the listener read the new percent");
    assert.done();
});
