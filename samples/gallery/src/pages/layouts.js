// Layouts: a vertical box with a gradient holding boxes placed by gravity,
// a nested horizontal box and a nested relative box with an image
// background; a horizontal box on a nine-slice image; a relative box placing
// widgets against its edges and against a named sibling; and two clipping
// layouts (stencil and scissor) cutting off a child that sticks out.
// Gaps between boxed widgets are empty spacer widgets.
Gallery.addPage("Layouts", function (page, size) {
    // Layout types, gravities and alignments by their numbers.
    var VERTICAL = 1, HORIZONTAL = 2;
    var LEFT = 1, TOP = 2, RIGHT = 3, BOTTOM = 4, CENTER_VERTICAL = 5, CENTER_HORIZONTAL = 6;
    var TOP_LEFT = 1, TOP_CENTER = 2, CENTER = 5, BOTTOM_LEFT = 7, BOTTOM_RIGHT = 9;
    var LEFT_OF_CENTER = 14, RIGHT_OF_CENTER = 17, BELOW_CENTER = 20;

    function sized(widget, width, height) {
        widget.ignoreContentAdaptWithSize(false);
        widget.setContentSize(width, height);
        return widget;
    }
    // A box of one flat colour.
    function block(width, height, color) {
        var layout = sized(ccui.Layout.create(), width, height);
        layout.setBackGroundColorType(1);
        layout.setBackGroundColor(color);
        return layout;
    }
    function spacer(width, height) {
        return sized(ccui.Widget.create(), width, height);
    }
    function linear(widget, gravity) {
        var parameter = ccui.LinearLayoutParameter.create();
        parameter.setGravity(gravity);
        widget.setLayoutParameter(parameter);
        return widget;
    }
    function relative(widget, align, name, target) {
        var parameter = ccui.RelativeLayoutParameter.create();
        parameter.setAlign(align);
        if (name)
            parameter.setRelativeName(name);
        if (target)
            parameter.setRelativeToWidgetName(target);
        widget.setLayoutParameter(parameter);
        return widget;
    }
    function caption(text) {
        var label = ccui.Text.create(text, "DejaVu Sans", 18);
        label.setTextColor(cc.color(255, 255, 255, 255));
        return label;
    }
    function placed(box, x, y) {
        box.setAnchorPoint(0, 0);
        box.setPosition(x, y);
        page.addChild(box);
        return box;
    }

    // The vertical box, top to bottom.
    var column = placed(ccui.VBox.create(cc.size(280, 520)), 20, 20);
    column.setBackGroundColorType(2);
    column.setBackGroundColor(cc.color(30, 120, 130), cc.color(20, 40, 90));
    [
        linear(caption("VBox: left, centre, right"), CENTER_HORIZONTAL),
        spacer(10, 10),
        linear(block(160, 46, cc.color(220, 60, 60)), LEFT),
        spacer(10, 10),
        linear(block(160, 46, cc.color(60, 200, 90)), CENTER_HORIZONTAL),
        spacer(10, 10),
        linear(block(160, 46, cc.color(70, 110, 240)), RIGHT)
    ].forEach(function (child) { column.addChild(child); });

    // Nested: a horizontal box of squares at the top, middle and bottom.
    column.addChild(spacer(10, 16));
    var row = linear(ccui.HBox.create(cc.size(250, 90)), CENTER_HORIZONTAL);
    row.setBackGroundColorType(1);
    row.setBackGroundColor(cc.color(240, 220, 80));
    [
        spacer(20, 10), linear(block(50, 50, cc.color(240, 130, 30)), TOP),
        spacer(25, 10), linear(block(50, 50, cc.color(150, 60, 180)), CENTER_VERTICAL),
        spacer(25, 10), linear(block(50, 50, cc.color(40, 200, 220)), BOTTOM)
    ].forEach(function (child) { row.addChild(child); });
    column.addChild(row);

    // Nested: a relative box on a tiled image, with a square in three places.
    column.addChild(spacer(10, 16));
    var corners = linear(ccui.RelativeBox.create(cc.size(250, 150)), CENTER_HORIZONTAL);
    corners.setBackGroundImage("tile.png");
    corners.setBackGroundImageScale9Enabled(true);
    corners.addChild(relative(block(40, 40, cc.color(255, 255, 255)), TOP_LEFT));
    corners.addChild(relative(block(40, 40, cc.color(0, 0, 0)), CENTER));
    corners.addChild(relative(block(40, 40, cc.color(255, 120, 200)), BOTTOM_RIGHT));
    column.addChild(corners);

    // A horizontal box on a nine-slice panel: top, centre, bottom.
    var strip = placed(ccui.HBox.create(cc.size(620, 200)), 320, 310);
    strip.setBackGroundImage("panel.png");
    strip.setBackGroundImageScale9Enabled(true);
    strip.setBackGroundImageCapInsets(cc.rect(16, 16, 16, 16));
    [
        spacer(30, 10), linear(block(120, 80, cc.color(220, 60, 60)), TOP),
        spacer(40, 10), linear(block(120, 80, cc.color(60, 200, 90)), CENTER_VERTICAL),
        spacer(40, 10), linear(block(120, 80, cc.color(70, 110, 240)), BOTTOM)
    ].forEach(function (child) { strip.addChild(child); });
    var stripCaption = caption("HBox on a nine-slice image: top, centre, bottom");
    stripCaption.setPosition(630, 535);
    page.addChild(stripCaption);

    // A relative box: a hub in the middle with neighbours named after it.
    var board = placed(ccui.RelativeBox.create(cc.size(300, 270)), 320, 20);
    board.setBackGroundColorType(1);
    board.setBackGroundColor(cc.color(60, 70, 90));
    board.addChild(relative(caption("RelativeBox"), TOP_CENTER));
    board.addChild(relative(block(60, 60, cc.color(220, 60, 60)), CENTER, "hub"));
    board.addChild(relative(block(40, 40, cc.color(60, 200, 90)), RIGHT_OF_CENTER, "", "hub"));
    board.addChild(relative(block(40, 40, cc.color(70, 110, 240)), LEFT_OF_CENTER, "", "hub"));
    board.addChild(relative(block(40, 40, cc.color(240, 220, 80)), BELOW_CENTER, "", "hub"));
    board.addChild(relative(block(30, 30, cc.color(255, 255, 255)), BOTTOM_LEFT));

    // Clipping: a cyan square sticks out of each yellow box at the top right
    // and is cut at the box's edge.
    var clipCaption = caption("Clipping: stencil, scissor");
    clipCaption.setPosition(790, 270);
    page.addChild(clipCaption);
    [[0, 650], [1, 800]].forEach(function (pair) {
        var box = placed(block(130, 200, cc.color(240, 220, 80)), pair[1], 40);
        box.setClippingEnabled(true);
        box.setClippingType(pair[0]);
        var inner = cc.LayerColor.create(cc.color(0, 200, 255, 255), 110, 110);
        inner.setPosition(60, 130);
        box.addChild(inner);
    });
});
