// Extension controls: a control button, a slider, a stepper, a switch, a
// potentiometer and the colour picker, each over a nine-slice panel with a
// label that shows its value as it changes.
Gallery.addPage("Controls", function (page, size) {
    var TOUCH_UP_INSIDE = 32, VALUE_CHANGED = 256;

    // A 290x240 nine-slice panel at column `col` and row `row` with a
    // title; answers the label that shows the control's value and places
    // `control` in the panel's middle.
    function panel(col, row, title, control) {
        var x = 20 + col * 310, y = 20 + row * 270;
        var back = cc.Scale9Sprite.create(cc.rect(16, 16, 16, 16), "panel.png");
        back.setPreferredSize(cc.size(290, 250));
        back.setAnchorPoint(0, 0);
        back.setPosition(x, y);
        page.addChild(back);
        var heading = cc.Label.createWithSystemFont(title, "DejaVu Sans", 20);
        heading.setColor(cc.color(90, 60, 30));
        heading.setPosition(x + 145, y + 222);
        page.addChild(heading);
        var value = cc.Label.createWithSystemFont("", "DejaVu Sans", 18);
        value.setColor(cc.color(40, 40, 60));
        value.setPosition(x + 145, y + 26);
        page.addChild(value);
        control.setPosition(x + 145, y + 125);
        page.addChild(control);
        return value;
    }
    function sprite(file) {
        return new cc.Sprite(file);
    }
    function listen(control, events, show) {
        control.addTargetWithActionForControlEvents(page, show, events);
        show.call(page, control);
    }

    // Top row: button, slider, stepper.
    var presses = 0;
    var title = cc.Label.createWithSystemFont("Press me", "DejaVu Sans", 24);
    var button = cc.ControlButton.create(title, cc.Scale9Sprite.create(cc.rect(16, 16, 16, 16), "button.png"));
    button.setPreferredSize(cc.size(200, 70));
    button.setTitleColorForState(cc.color(255, 230, 120), 2);
    var buttonValue = panel(0, 1, "ControlButton", button);
    listen(button, TOUCH_UP_INSIDE, function (sender, event) {
        buttonValue.setString(event === undefined ? "not pressed yet" : "pressed " + (++presses) + " times");
    });

    var slider = cc.ControlSlider.create("control_track.png", "control_progress.png", "control_thumb.png");
    slider.setMinimumValue(0);
    slider.setMaximumValue(100);
    slider.setValue(40);
    var sliderValue = panel(1, 1, "ControlSlider", slider);
    listen(slider, VALUE_CHANGED, function () { sliderValue.setString("value " + slider.getValue().toFixed(1)); });

    var stepper = cc.ControlStepper.create(sprite("stepper_minus.png"), sprite("stepper_plus.png"));
    stepper.setMinimumValue(0);
    stepper.setMaximumValue(10);
    stepper.setStepValue(1);
    stepper.setValue(3);
    stepper.setScale(1.5);
    var stepperValue = panel(2, 1, "ControlStepper", stepper);
    listen(stepper, VALUE_CHANGED, function () { stepperValue.setString("value " + stepper.getValue() + " of 0 to 10"); });

    // Bottom row: switch, potentiometer, colour picker.
    var onOff = cc.ControlSwitch.create(sprite("switch_mask.png"), sprite("switch_on.png"), sprite("switch_off.png"),
        sprite("switch_thumb.png"), cc.Label.createWithSystemFont("On", "DejaVu Sans", 14),
        cc.Label.createWithSystemFont("Off", "DejaVu Sans", 14));
    onOff.setScale(1.5);
    var switchValue = panel(0, 0, "ControlSwitch", onOff);
    listen(onOff, VALUE_CHANGED, function () { switchValue.setString(onOff.isOn() ? "on" : "off"); });

    var knob = cc.ControlPotentiometer.create("knob_track.png", "knob_progress.png", "knob_thumb.png");
    knob.setMinimumValue(0);
    knob.setMaximumValue(1);
    knob.setValue(0.3);
    var knobValue = panel(1, 0, "ControlPotentiometer", knob);
    listen(knob, VALUE_CHANGED, function () { knobValue.setString("value " + knob.getValue().toFixed(2)); });

    var picker = cc.ControlColourPicker.create();
    picker.setColor(cc.color(40, 160, 230));
    var pickerValue = panel(2, 0, "ControlColourPicker", picker);
    picker.setScale(0.8);
    picker.setPosition(picker.getPositionX() - 20, picker.getPositionY() - 2);
    var swatch = cc.LayerColor.create(cc.color(255, 255, 255, 255), 36, 36);
    swatch.setPosition(20 + 2 * 310 + 240, 20 + 105);
    page.addChild(swatch);
    listen(picker, VALUE_CHANGED, function () {
        var c = picker.getColor();
        swatch.setColor(c);
        pickerValue.setString("colour " + c.r + ", " + c.g + ", " + c.b);
    });
});
