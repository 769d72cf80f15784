// Text input: a text field with a placeholder and a length limit, a password
// field, and an edit box. Tap a field and type; Return ends the typing. The
// line at the bottom tells what the fields heard.
Gallery.addPage("Text input", function (page, size) {
    var left = 120;
    var boxWidth = 420;
    var rowHeight = 56;

    function caption(text, y) {
        var label = cc.LabelTTF.create(text, "Arial", 24);
        label.setAnchorPoint(0, 0.5);
        label.setPosition(left, y);
        page.addChild(label);
        return label;
    }

    // The box behind a text field: the same art the edit box stretches.
    function frame(y) {
        var back = cc.Scale9Sprite.create("res/textinput-box.png");
        back.setCapInsets(cc.rect(10, 10, 12, 12));
        back.setContentSize(cc.size(boxWidth, rowHeight));
        back.setPosition(left + 200 + boxWidth / 2, y);
        page.addChild(back);
    }

    var status = cc.LabelTTF.create("Tap a field and type.", "Arial", 22);
    status.setPosition(size.width / 2, 60);
    page.addChild(status);

    var eventNames = ["attached", "detached", "text typed", "character deleted"];
    function fieldRow(title, y, placeholder, maxLength, password) {
        caption(title, y);
        frame(y);
        var field = ccui.TextField.create(placeholder, "Arial", 26);
        field.setPlaceHolderColor(cc.color(140, 140, 150));
        field.setTextColor(cc.color(20, 30, 60, 255));
        field.setMaxLengthEnabled(true);
        field.setMaxLength(maxLength);
        if (password) {
            field.setPasswordEnabled(true);
            field.setPasswordStyleText("*");
        }
        // The field fills its box: a tap anywhere in it starts the typing.
        field.ignoreContentAdaptWithSize(false);
        // Text starts 5 points in, as the edit box's does.
        field.setTextAreaSize(cc.size(boxWidth - 10, rowHeight));
        field.setTextHorizontalAlignment(0);
        field.setTextVerticalAlignment(1);
        field.setPosition(left + 200 + boxWidth / 2, y);
        field.addEventListener(function (sender, type) {
            status.setString(title + ": " + eventNames[type] + " (" + sender.getString().length + " of " +
                             maxLength + ")");
        });
        page.addChild(field);
        return field;
    }

    fieldRow("Name", size.height - 120, "up to 12 characters", 12, false);
    fieldRow("Password", size.height - 220, "hidden as you type", 8, true);

    caption("E-mail", size.height - 320);
    var box = ccui.EditBox.create(cc.size(boxWidth, rowHeight), "res/textinput-box.png");
    box.setPosition(left + 200 + boxWidth / 2, size.height - 320);
    box.setFont("Arial", 26);
    box.setFontColor(cc.color(20, 30, 60));
    box.setPlaceHolder("you@example.org");
    box.setPlaceholderFontColor(cc.color(140, 140, 150));
    box.setMaxLength(40);
    box.setInputMode(1);
    box.setReturnType(1);
    page.addChild(box);

    // The edit box tells nothing while typing; the page reads it each second.
    var shown = "";
    page.schedule(function () {
        var text = box.getString();
        if (text !== shown) {
            shown = text;
            status.setString("E-mail: " + text);
        }
    }, 1);
});
