// The meadow's ccui pages: the pause menu, the settings page (a slider for
// the music, a check box for the effects) and the game-over panel, each a
// full-window layout that dims the game and takes every touch.
var Meadow = Meadow || {};

Meadow.FONT = "DejaVu Sans";

Meadow.text = function (text, size, colour) {
    var label = ccui.Text.create(text, Meadow.FONT, size);
    label.setTextColor(colour || cc.color(90, 60, 30, 255));
    return label;
};

Meadow.button = function (title, width, callback) {
    var button = ccui.Button.create("button.png", "button_pressed.png");
    button.setScale9Enabled(true);
    button.setCapInsets(cc.rect(16, 16, 16, 16));
    button.setContentSize(width, 60);
    button.setTitleText(title);
    button.setTitleFontName(Meadow.FONT);
    button.setTitleFontSize(26);
    button.setPressedActionEnabled(true);
    button.addClickEventListener(callback);
    return button;
};

// A layout over the whole window, dimmed, with a panel of `height` in its
// middle titled `title`; answers the layout, its panel in `layout.panel`.
Meadow.page = function (title, height) {
    var size = cc.Director.getInstance().getWinSize();
    var layout = ccui.Layout.create();
    layout.setContentSize(size.width, size.height);
    layout.setBackGroundColorType(1);
    layout.setBackGroundColor(cc.color(10, 20, 10));
    layout.setBackGroundColorOpacity(150);
    layout.setTouchEnabled(true);

    var panel = ccui.ImageView.create("panel.png");
    panel.setScale9Enabled(true);
    panel.setCapInsets(cc.rect(16, 16, 16, 16));
    panel.ignoreContentAdaptWithSize(false);
    panel.setContentSize(440, height);
    panel.setPosition(size.width / 2, size.height / 2);
    layout.addChild(panel);
    var heading = Meadow.text(title, 40);
    heading.setPosition(220, height - 45);
    panel.addChild(heading);
    layout.panel = panel;
    return layout;
};

// Places `widget` in the panel of `page` at (x, y) from the panel's corner.
Meadow.put = function (page, widget, x, y) {
    widget.setPosition(x, y);
    page.panel.addChild(widget);
    return widget;
};

// The pause menu: Resume, Settings and Quit (to the title), each calling
// its handler of `handlers`.
Meadow.pauseMenu = function (handlers) {
    var page = Meadow.page("Paused", 380);
    Meadow.put(page, Meadow.button("Resume", 260, handlers.resume), 220, 240);
    Meadow.put(page, Meadow.button("Settings", 260, handlers.settings), 220, 160);
    Meadow.put(page, Meadow.button("Quit", 260, handlers.quit), 220, 80);
    return page;
};

// The settings page: the music volume on a slider, the sound effects on a
// check box, both kept at once; Back calls `back`.
Meadow.settingsPage = function (back) {
    var page = Meadow.page("Settings", 380);
    Meadow.put(page, Meadow.text("Music", 26), 90, 250);
    var slider = ccui.Slider.create();
    slider.loadBarTexture("slider_bar.png");
    slider.loadProgressBarTexture("slider_progress.png");
    slider.loadSlidBallTextures("slider_ball.png", "slider_ball.png", "slider_ball.png");
    slider.setScale9Enabled(true);
    slider.setCapInsets(cc.rect(7, 3, 50, 8));
    slider.ignoreContentAdaptWithSize(false);
    slider.setContentSize(200, 14);
    slider.setPercent(Meadow.Store.musicVolume());
    Meadow.put(page, slider, 260, 250);
    var percent = Meadow.put(page, Meadow.text(slider.getPercent() + "%", 22), 260, 215);

    Meadow.put(page, Meadow.text("Sound effects", 26), 150, 160);
    var check = ccui.CheckBox.create("check_box.png", "check_box_pressed.png", "check_mark.png",
                                     "check_box.png", "check_mark.png");
    check.setScale(1.4);
    check.setSelected(Meadow.Store.effectsOn());
    Meadow.put(page, check, 320, 160);

    // The widgets' values are read once a frame and kept when they change.
    var volume = slider.getPercent(), effects = check.isSelected();
    page.schedule(function () {
        if (slider.getPercent() !== volume) {
            volume = slider.getPercent();
            percent.setString(volume + "%");
            Meadow.Sound.setMusicVolume(volume);
        }
        if (check.isSelected() !== effects) {
            effects = check.isSelected();
            Meadow.Sound.setEffectsOn(effects);
            cc.log("Meadow: sound effects " + (effects ? "on" : "off"));
        }
    }, 0);
    Meadow.put(page, Meadow.button("Back", 200, back), 220, 70);
    page.slider = slider;
    page.check = check;
    return page;
};

// The game-over panel: the score, the best, the score board's line (filled
// in when the board answers) and Play again / Title.
Meadow.gameOverPanel = function (score, best, newBest, handlers) {
    var page = Meadow.page("Game over", 400);
    Meadow.put(page, Meadow.text("Score " + score, 34, cc.color(200, 60, 120, 255)), 220, 280);
    Meadow.put(page, Meadow.text(newBest ? "A new best!" : "Best " + best, 24), 220, 235);
    page.board = Meadow.put(page, Meadow.text("Asking the score board...", 18), 220, 195);
    Meadow.put(page, Meadow.button("Play again", 180, handlers.again), 115, 90);
    Meadow.put(page, Meadow.button("Title", 180, handlers.title), 325, 90);
    return page;
};
