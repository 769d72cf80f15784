// frames: 8
// The extension controls and the nine-slice sprite in the running player:
// each control made by its create forms and with new; values set and read
// (float and double values); the failure texts of the overloaded and
// optional-argument natives; script targets of control events fired by
// touches sent through the event dispatcher, by sendActionsForControlEvents
// and by the colour picker's handlers; a frame with a button and a panel,
// saved as "controls.png" in the writable folder.
require("script/assert.js");
require("script/touch.js");

var director = cc.Director.getInstance();
var winSize = director.getWinSize();
var files = cc.FileUtils.getInstance();

var scene = new cc.Scene();
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

var zero = { x: 0, y: 0, width: 0, height: 0 };
var insets = { x: 6, y: 6, width: 12, height: 12 };
function sprite(file) { return cc.Sprite.create(file); }

// --- Control -----------------------------------------------------------------------

var control = cc.Control.create();
assert.ok(control instanceof cc.Control && control instanceof cc.Layer);
assert.ok(control.__nativeObj && cc.Control.prototype.__nativeObj);
assert.ok(new cc.Control() instanceof cc.Control);
control.setSelected(true);
assert.equal(control.getState(), 8);
control.setEnabled(false);
assert.equal(control.getState(), 4);
assert.equal(control.isEnabled(), false);

// --- Scale9Sprite: create forms and their dispatch -----------------------------------

[
    [[], 0, 0],
    [["panel.png"], 24, 24],
    [["panel.png", { x: 0, y: 0, width: 12, height: 20 }], 12, 20],
    [["panel.png", { x: 0, y: 0, width: 20, height: 20 }, { x: 4, y: 4, width: 8, height: 8 }], 20, 20],
    [[insets, "panel.png"], 24, 24]
].forEach(function (row) {
    var made = cc.Scale9Sprite.create.apply(null, row[0]);
    assert.ok(made instanceof cc.Scale9Sprite && made instanceof cc.Node, "create/" + row[0].length);
    assert.equal(made.getOriginalSize().width, row[1], "width of create/" + row[0].length);
    assert.equal(made.getOriginalSize().height, row[2], "height of create/" + row[0].length);
});
// (cap insets, file) takes the insets it was given.
assert.equal(JSON.stringify(cc.Scale9Sprite.create(insets, "panel.png").getCapInsets()), JSON.stringify(insets));
assert.equal(cc.Scale9Sprite.createWithSpriteFrameName("no such frame"), null);

var panel = new cc.Scale9Sprite();
assert.ok(panel.initWithFile("panel.png"));
panel.setInsetLeft(5);
assert.equal(panel.getInsetLeft(), 5);
panel.setPreferredSize({ width: 80, height: 40 });
assert.equal(panel.getPreferredSize().width, 80);
var frame = cc.SpriteFrame.create("panel.png", { x: 0, y: 0, width: 24, height: 24 });
panel.setSpriteFrame(frame);
assert.equal(JSON.stringify(panel.getCapInsets()), JSON.stringify(zero), "one argument: the zero insets");
panel.setSpriteFrame(frame, insets);
assert.equal(JSON.stringify(panel.getCapInsets()), JSON.stringify(insets));

[
    [function () { panel.setSpriteFrame(); },
        "js_calyx_extension_Scale9Sprite_setSpriteFrame : wrong number of arguments: 0, was expecting 1"],
    [function () { panel.setSpriteFrame(5, insets); },
        "js_calyx_extension_Scale9Sprite_setSpriteFrame : Error processing arguments"],
    [function () { panel.updateWithSprite(sprite("panel.png"), zero, false, zero, zero); },
        "js_calyx_extension_Scale9Sprite_updateWithSprite : wrong number of arguments"],
    [function () { panel.init(1, 2, 3); }, "js_calyx_extension_Scale9Sprite_init : wrong number of arguments"],
    [function () { cc.Scale9Sprite.create(1, 2, 3, 4); },
        "js_calyx_extension_Scale9Sprite_create : wrong number of arguments"],
    [function () { cc.Control.create(1); }, "js_calyx_extension_Control_create : wrong number of arguments"],
    [function () { cc.Control.prototype.getState.call(cc.Control.prototype); },
        "js_calyx_extension_Control_getState : Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- ControlButton ----------------------------------------------------------------------

[
    [],
    ["Go", "DejaVu Sans", 20],
    [cc.Scale9Sprite.create("panel.png")],
    [cc.Label.createWithSystemFont("Go", "DejaVu Sans", 20), cc.Scale9Sprite.create("panel.png")]
].forEach(function (args) {
    var made = cc.ControlButton.create.apply(null, args);
    assert.ok(made instanceof cc.ControlButton && made instanceof cc.Control, "button create/" + args.length);
});
var plain = cc.ControlButton.create("Go", "DejaVu Sans", 20);
assert.equal(plain.getCurrentTitle(), "Go");
plain.setMargins(4, 8);
assert.equal(plain.getHorizontalOrigin(), 4);
assert.equal(plain.getVerticalMargin(), 8);
plain.setTitleForState("Hi", 1);
assert.equal(plain.getTitleForState(2), "Hi", "a state without a title falls back to the normal one");
plain.setTitleColorForState({ r: 255, g: 0, b: 0 }, 4);
assert.equal(plain.getTitleColorForState(4).r, 255);
plain.setHighlighted(true);
assert.equal(cc.Control.prototype.getState.call(plain), 2, "the base native runs the button's state");
[
    [function () { cc.ControlButton.create("x"); }, "js_calyx_extension_ControlButton_create : wrong number of arguments"],
    [function () { cc.ControlButton.create(new cc.Node(), {}); }, "Invalid Native Object"],
    [function () { plain.getCurrentTitle(1); },
        "js_calyx_extension_ControlButton_getCurrentTitle : wrong number of arguments"],
    [function () { plain.getTitleForState(); },
        "js_calyx_extension_ControlButton_getTitleForState : wrong number of arguments: 0, was expecting 1"],
    [function () { plain.setTitleForState("x", NaN); },
        "js_calyx_extension_ControlButton_setTitleForState : Error processing arguments"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- value controls -------------------------------------------------------------------

[
    ["track.png", "progress.png", "thumb.png"],
    ["track.png", "progress.png", "thumb.png", "thumb.png"],
    [sprite("track.png"), sprite("progress.png"), sprite("thumb.png")],
    [sprite("track.png"), sprite("progress.png"), sprite("thumb.png"), sprite("thumb.png")]
].forEach(function (args) {
    var made = cc.ControlSlider.create.apply(null, args);
    assert.ok(made instanceof cc.ControlSlider, "slider create/" + args.length + " " + typeof args[0]);
    assert.ok(made.getThumbSprite() instanceof cc.Sprite);
});
assert.equal(cc.ControlSlider.create("missing.png", "progress.png", "thumb.png"), null, "a part that fails: null");
var slider = cc.ControlSlider.create("track.png", "progress.png", "thumb.png");
slider.setValue(0.1);
assert.equal(slider.getValue(), 0.10000000149011612, "the slider keeps a float");
cc.Control.prototype.setEnabled.call(slider, false);
assert.equal(slider.isEnabled(), false);
assert.equal(slider.getThumbSprite().getOpacity(), 128, "the slider's own setEnabled dims its thumb");

var stepper = cc.ControlStepper.create(sprite("thumb.png"), sprite("thumb.png"));
assert.ok(stepper instanceof cc.ControlStepper);
stepper.setValue(0.1);
assert.equal(stepper.getValue(), 0.1, "the stepper keeps a double");

var knob = cc.ControlPotentiometer.create("track.png", "progress.png", "thumb.png");
assert.ok(knob instanceof cc.ControlPotentiometer && knob.getProgressTimer() instanceof cc.ProgressTimer);
knob.setValue(0.25);
assert.equal(knob.getValue(), 0.25);
var bareKnob = new cc.ControlPotentiometer();
assert.equal(bareKnob.distanceBetweenPointAndPoint({ x: 0, y: 0 }, { x: 3, y: 4 }), 5);
assert.equal(bareKnob.getThumbSprite(), null);
assert.equal(bareKnob.getProgressTimer(), null);
bareKnob.setValue(0.5);
bareKnob.potentiometerMoved({ x: 1, y: 1 });

var onOff = cc.ControlSwitch.create(sprite("track.png"), sprite("progress.png"), sprite("track.png"), sprite("thumb.png"));
assert.ok(onOff instanceof cc.ControlSwitch && onOff.isOn());
onOff.setOn(false);
assert.equal(onOff.isOn(), false);
onOff.setOn(true, true);
assert.equal(onOff.isOn(), true);
var labelled = cc.ControlSwitch.create(sprite("track.png"), sprite("progress.png"), sprite("track.png"),
    sprite("thumb.png"), cc.Label.createWithSystemFont("On", "DejaVu Sans", 10),
    cc.Label.createWithSystemFont("Off", "DejaVu Sans", 10));
assert.ok(labelled instanceof cc.ControlSwitch);
new cc.ControlSwitch().setOn(true);

[
    [function () { cc.ControlSlider.create("a", "b"); }, "js_calyx_extension_ControlSlider_create : wrong number of arguments"],
    [function () { slider.initWithSprites(sprite("thumb.png"), sprite("thumb.png"), sprite("thumb.png"), 4); },
        "js_calyx_extension_ControlSlider_initWithSprites : wrong number of arguments"],
    [function () { cc.ControlStepper.create(1, 2); }, "js_calyx_extension_ControlStepper_create : Error processing arguments"],
    [function () { cc.ControlPotentiometer.create("a"); },
        "js_calyx_extension_ControlPotentiometer_create : wrong number of arguments"],
    [function () { bareKnob.setThumbSprite(null); },
        "js_calyx_extension_ControlPotentiometer_setThumbSprite : Error processing arguments"],
    [function () { bareKnob.setThumbSprite({}); }, "Invalid Native Object"],
    [function () { onOff.setOn(true, true, true); }, "js_calyx_extension_ControlSwitch_setOn : wrong number of arguments"],
    [function () { cc.ControlSwitch.create(1, 2, 3, 4, 5); },
        "js_calyx_extension_ControlSwitch_create : wrong number of arguments"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- colour pickers ------------------------------------------------------------------

// The colour picker loads the sheet ("extensions/...") the other pickers use.
var colours = cc.ControlColourPicker.create();
var holder = new cc.Node();
var hue = cc.ControlHuePicker.create(holder, { x: 10, y: 20 });
assert.ok(hue instanceof cc.ControlHuePicker);
assert.equal(hue.getStartPos().x, 10);
assert.ok(hue.getBackground().getParent() === holder, "the picker's sprites join the target");
assert.ok(colours.getcolourPicker() instanceof cc.ControlSaturationBrightnessPicker);
assert.ok(colours.getHuePicker() instanceof cc.ControlHuePicker);
colours.setColor({ r: 255, g: 0, b: 0 });
assert.near(colours.getHuePicker().getHue(), 0, 0.5, "the picker's own setColor moves its hue picker");
var changes = [];
colours.addTargetWithActionForControlEvents(null, function (sender, event) { changes.push(event); }, 256);
colours.getHuePicker().setHue(120);
changes.length = 0;
colours.hueSliderValueChanged(colours.getHuePicker(), 0);
assert.equal(changes.join(), "256", "one value-changed event");
assert.equal(colours.getColor().g, 255, "hue 120 is green");
[
    [function () { cc.ControlHuePicker.create(holder); },
        "js_calyx_extension_ControlHuePicker_create : wrong number of arguments"],
    [function () { cc.ControlHuePicker.create(holder, 5); },
        "js_calyx_extension_ControlHuePicker_create : Error processing arguments"],
    [function () { colours.hueSliderValueChanged(colours.getcolourPicker(), 0); }, "Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

// --- script targets and touches -------------------------------------------------------

var button = cc.ControlButton.create(cc.Label.createWithSystemFont("Press", "DejaVu Sans", 20),
    cc.Scale9Sprite.create("panel.png"));
button.setPreferredSize({ width: 160, height: 60 });
button.setTitleColorForState({ r: 0, g: 0, b: 0 }, 1);
button.setPosition(winSize.width / 2, winSize.height / 2);
scene.addChild(button);
var other = cc.ControlButton.create(cc.Scale9Sprite.create("panel.png"));
scene.addChild(other);

var seen = [];
var owner = { name: "owner" };
function onButton(sender, event) {
    seen.push([this === owner, sender === button ? "button" : sender === other ? "other" : "?", event].join());
}
button.addTargetWithActionForControlEvents(owner, onButton, 1 | 32);
button.addTargetWithActionForControlEvents(owner, onButton, 1 | 32);
other.addTargetWithActionForControlEvents(owner, onButton, 1 | 32);

[
    [function () { button.addTargetWithActionForControlEvents(owner, onButton); },
        "wrong number of arguments: 2, was expecting 3"],
    [function () { button.addTargetWithActionForControlEvents(owner, onButton, NaN); },
        "Error processing control event"],
    [function () { button.addTargetWithActionForControlEvents(owner, 5, 32); },
        "Error processing arguments"],
    [function () { cc.Control.prototype.removeTargetWithActionForControlEvents.call({}, owner, onButton, 32); },
        "Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});

var panelShown = cc.Scale9Sprite.create("panel.png");
panelShown.setPreferredSize({ width: 200, height: 80 });
panelShown.setPosition(130, 70);
scene.addChild(panelShown);
var canvas = cc.RenderTexture.create(winSize.width, winSize.height);
canvas.retain();
var saved = false;

assert.frames(6, function (frame) {
    if (frame !== 2)
        return;
    var at = button.getPosition();
    touch.send(0, at.x, at.y);
    assert.ok(button.isHighlighted() && button.getState() === 2, "a touch on the button highlights it");
    touch.send(2, at.x, at.y);
    assert.equal(seen.join("|"), "true,button,1|true,button,32", "registered once, called on the owner");

    // The same target and function on another control is its own registration.
    other.sendActionsForControlEvents(32);
    assert.equal(seen.pop(), "true,other,32");

    // Another mask registers again; 288 sends touch-up-inside, then value-changed.
    seen.length = 0;
    button.addTargetWithActionForControlEvents(owner, onButton, 32 | 256);
    button.sendActionsForControlEvents(288);
    assert.equal(seen.join("|"), "true,button,32|true,button,32|true,button,256");
    seen.length = 0;
    button.sendActionsForControlEvents(0);
    assert.equal(seen.length, 0);

    // Removing the registration itself, then an unknown function: every
    // script target of those events goes, on this control only.
    button.removeTargetWithActionForControlEvents(owner, onButton, 32 | 256);
    button.sendActionsForControlEvents(32);
    assert.equal(seen.join("|"), "true,button,32");
    seen.length = 0;
    button.removeTargetWithActionForControlEvents(owner, function () {}, 1 | 32);
    touch.send(0, at.x, at.y);
    touch.send(2, at.x, at.y);
    assert.equal(seen.length, 0, "nothing left on the button");
    other.sendActionsForControlEvents(32);
    assert.equal(seen.join(), "true,other,32");
    // Forgotten registrations can be made again.
    button.addTargetWithActionForControlEvents(owner, onButton, 1 | 32);
    seen.length = 0;
    button.sendActionsForControlEvents(1);
    assert.equal(seen.join(), "true,button,1");

    // A replaced user object takes the registrations with it.
    button.setUserObject(new cc.Node());
    button.sendActionsForControlEvents(1 | 32);
    assert.equal(seen.length, 1, "no handler of a released registration runs");

    canvas.beginWithClear(0, 0, 0, 1);
    scene.visit();
    canvas.end();
    assert.ok(canvas.saveToFile("controls.png", 1, true, function () { saved = true; }));
}, function () {
    assert.ok(saved && files.isFileExist(files.getWritablePath() + "controls.png"));
    canvas.release();
    assert.done();
});
