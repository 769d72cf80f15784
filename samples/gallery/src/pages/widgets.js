// Widgets: buttons (one zooming while pressed, one tinted, one disabled), a
// check box whose state also colours a lamp beside it, a slider driving a
// loading bar and an atlas counter, a nine-slice image view, text in a
// font file and in a system font, bitmap-font text and atlas text. The
// status line at the top names the last callback.
Gallery.addPage("Widgets", function (page, size) {
    var TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

    function at(widget, x, y) {
        widget.setPosition(x, y);
        page.addChild(widget);
        return widget;
    }
    function label(text, x, y) {
        return at(ccui.Text.create(text, "DejaVu Sans", 16), x, y);
    }

    var status = at(ccui.Text.create("Last callback: none yet", "DejaVu Sans", 22), size.width / 2, 525);
    status.setTextColor(cc.color(255, 230, 120, 255));
    function report(text) {
        status.setString("Last callback: " + text);
    }

    // Buttons.
    function button(image, pressed, text, x) {
        var made = ccui.Button.create(image, pressed, "button_disabled.png");
        made.setScale9Enabled(true);
        made.setCapInsets(cc.rect(16, 16, 16, 16));
        made.setContentSize(170, 60);
        made.setTitleText(text);
        made.setTitleFontName("DejaVu Sans");
        made.setTitleFontSize(20);
        return at(made, x, 440);
    }
    var zoom = button("button.png", "button_pressed.png", "Zooms pressed", 110);
    zoom.setPressedActionEnabled(true);
    zoom.setZoomScale(0.15);
    var zooms = 0;
    zoom.addClickEventListener(function () { report("zoom button, " + (++zooms) + " clicks"); });
    var tinted = button("panel.png", "panel.png", "Tinted", 300);
    tinted.setColor(cc.color(120, 240, 140));
    tinted.setTitleColor(cc.color(20, 60, 30));
    tinted.addClickEventListener(function () { report("tinted button"); });
    var disabled = button("button.png", "button_pressed.png", "Disabled", 490);
    disabled.setEnabled(false);
    disabled.setBright(false);

    // A nine-slice image view, stretched far beyond its 48-pixel image.
    var framed = ccui.ImageView.create("panel.png");
    framed.setScale9Enabled(true);
    framed.setCapInsets(cc.rect(16, 16, 16, 16));
    framed.ignoreContentAdaptWithSize(false);
    framed.setContentSize(250, 150);
    at(framed, 800, 400);
    var framedText = ccui.Text.create("ImageView, nine-slice", "DejaVu Sans", 18);
    framedText.setTextColor(cc.color(90, 60, 30, 255));
    framedText.setPosition(125, 75);
    framed.addChild(framedText);

    // The check box and its lamp: green when selected, grey when not.
    var check = at(ccui.CheckBox.create("check_box.png", "check_box_pressed.png", "check_mark.png",
        "check_box_disabled.png", "check_mark_disabled.png"), 60, 330);
    check.setScale(1.5);
    var lamp = at(cc.LayerColor.create(cc.color(110, 110, 120, 255), 40, 40), 100, 310);
    label("Check box", 80, 285);
    // The click comes before the box has toggled: the lamp follows the
    // box's state on the next frame.
    var lampOn = false;
    check.addClickEventListener(function () { report("check box, its lamp follows"); });
    page.schedule(function () {
        if (check.isSelected() === lampOn)
            return;
        lampOn = check.isSelected();
        lamp.setColor(lampOn ? cc.color(60, 200, 90) : cc.color(110, 110, 120));
        report("check box " + (lampOn ? "selected" : "cleared"));
    }, 0);
    var locked = at(ccui.CheckBox.create("check_box.png", "check_box_pressed.png", "check_mark.png",
        "check_box_disabled.png", "check_mark_disabled.png"), 200, 330);
    locked.setScale(1.5);
    locked.setSelected(true);
    locked.setEnabled(false);
    locked.setBright(false);
    label("Disabled", 200, 285);

    // The slider; the loading bar and the atlas counter follow its percent.
    var slider = ccui.Slider.create();
    slider.loadBarTexture("slider_bar.png");
    slider.loadProgressBarTexture("slider_progress.png");
    slider.loadSlidBallTextures("slider_ball.png", "slider_ball_pressed.png", "slider_ball_disabled.png");
    slider.setScale9Enabled(true);
    slider.setCapInsets(cc.rect(7, 3, 50, 8));
    slider.ignoreContentAdaptWithSize(false);
    slider.setContentSize(300, 14);
    slider.setPercent(20);
    at(slider, 480, 330);
    slider.addClickEventListener(function () { report("slider at " + slider.getPercent() + "%"); });
    label("Slider drives the loading bar and the counter", 480, 300);

    var track = at(ccui.ImageView.create("slider_bar.png"), 480, 260);
    track.setScale9Enabled(true);
    track.setCapInsets(cc.rect(7, 3, 50, 8));
    track.ignoreContentAdaptWithSize(false);
    track.setContentSize(264, 32);
    var bar = at(ccui.LoadingBar.create("loading_bar.png", 20), 480, 260);
    var counter = at(ccui.TextAtlas.create("020", "digits.png", 24, 36, "0"), 700, 260);
    page.schedule(function () {
        var percent = slider.getPercent();
        if (bar.getPercent() !== percent) {
            bar.setPercent(percent);
            counter.setString(("00" + percent).slice(-3));
        }
    }, 0);

    // Text in its kinds.
    at(ccui.Text.create("Text from a font file", TTF, 28), 200, 190);
    var system = at(ccui.Text.create("Text in a system font, outlined", "DejaVu Serif", 26), 660, 190);
    system.enableOutline(cc.color(200, 40, 40, 255), 2);
    at(ccui.TextBMFont.create("BITMAP FONT: CALYX 2D!", "font.fnt"), 250, 110);
    at(ccui.TextAtlas.create("0123456789", "digits.png", 24, 36, "0"), 700, 110);
    label("TextBMFont", 250, 70);
    label("TextAtlas", 700, 70);
});
