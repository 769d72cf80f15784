// Rich text: one paragraph of text in two fonts and colours, an image
// element and two custom nodes (a red bar and a spinning star), wrapped at
// two widths, each over a panel as wide as its wrapping width.
Gallery.addPage("Rich text", function (page, size) {
    var white = cc.color(255, 255, 255), yellow = cc.color(255, 220, 60), sky = cc.color(140, 200, 255);

    // The elements of the paragraph; a rich text takes its own elements.
    function elements() {
        var bar = cc.LayerColor.create(cc.color(230, 50, 50, 255), 60, 22);
        var star = new cc.Sprite("icon.png");
        star.runAction(cc.RepeatForever.create(cc.RotateBy.create(3, 360)));
        var spinning = new cc.Node();
        spinning.setContentSize(cc.size(32, 32));
        star.setPosition(16, 16);
        spinning.addChild(star);
        return [
            ccui.RichElementText.create(1, white, 255, "Rich text mixes ", "DejaVu Sans", 24),
            ccui.RichElementText.create(2, yellow, 255, "fonts and colours", "DejaVu Serif", 28),
            ccui.RichElementText.create(3, white, 255, " with an image ", "DejaVu Sans", 24),
            ccui.RichElementImage.create(4, white, 255, "icon.png"),
            ccui.RichElementText.create(5, sky, 255, " and nodes of its own: a bar ", "DejaVu Sans", 24),
            ccui.RichElementCustomNode.create(6, white, 255, bar),
            ccui.RichElementText.create(7, white, 255, " and a spinning star ", "DejaVu Sans", 24),
            ccui.RichElementCustomNode.create(8, white, 255, spinning),
            ccui.RichElementText.create(9, white, 160, " - then it wraps at the width it is given, here ", "DejaVu Sans", 24)
        ];
    }

    // A panel at (x, y) of width `width` (plus a margin) and a paragraph
    // wrapped at that width inside it.
    function paragraph(x, width, label) {
        var panel = ccui.Layout.create();
        panel.ignoreContentAdaptWithSize(false);
        panel.setContentSize(width + 20, 330);
        panel.setAnchorPoint(0, 0);
        panel.setPosition(x - 10, 190);
        panel.setBackGroundColorType(1);
        panel.setBackGroundColor(cc.color(45, 50, 70));
        page.addChild(panel);

        var rich = ccui.RichText.create();
        rich.ignoreContentAdaptWithSize(false);
        rich.setContentSize(width, 440);
        rich.setVerticalSpace(4);
        rich.setAnchorPoint(cc.p(0, 1));
        rich.setPosition(x, 510);
        elements().forEach(function (element) { rich.pushBackElement(element); });
        rich.pushBackElement(ccui.RichElementText.create(10, yellow, 255, label + ".", "DejaVu Sans", 24));
        rich.formatText();
        page.addChild(rich);
    }

    paragraph(40, 480, "480 pixels");
    paragraph(620, 280, "280 pixels");
});
