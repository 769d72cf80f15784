// frames: 75
// Scroll, list and page views from script: their making forms, settings and
// failure texts, list items and pages through the vector results, and real
// drags sent through the event dispatcher: a scroll view scrolled (its
// listener hearing scrolling and the edge), a page turned (the turn heard
// when the page arrives) and a list item tapped (selection start and end);
// then one frame drawn into a file. Last, the gallery's scrolling page built
// through a stand-in of the gallery, driven the same way and drawn.
require("script/assert.js");
require("script/touch.js");
require("script/gallery.js");

var director = cc.Director.getInstance();
var winSize = director.getWinSize();
var scene = new cc.Scene();
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

function json(value) {
    return JSON.stringify(value);
}
function panel(w, h, colour) {
    var p = ccui.Layout.create();
    p.setContentSize(w, h);
    p.setBackGroundColorType(1);
    p.setBackGroundColor(colour);
    return p;
}

// --- making --------------------------------------------------------------------------

[["ScrollView", ccui.Layout], ["ListView", ccui.ScrollView], ["PageView", ccui.Layout]].forEach(function (row) {
    var Class = ccui[row[0]];
    var made = [Class.create(), Class.createInstance(), new Class()];
    made.forEach(function (object, i) {
        assert.ok(object instanceof Class && object instanceof row[1] && object.__nativeObj, row[0] + " form " + i);
    });
    assert.ok(Object.getPrototypeOf(Class.createInstance()) === Class.prototype, row[0] + ".createInstance: own class");
});
assert.ok(!("getItems" in ccui.ScrollView.create()), "a scroll view has no items");

// Bare objects take every operation: the inner container exists.
var bare = new ccui.ScrollView();
bare.setContentSize(50, 50);
bare.setInnerContainerSize({ width: 50, height: 200 });
bare.jumpToBottom();
assert.equal(json(bare.getInnerContainerSize()), json({ width: 50, height: 200 }));

var Strip = ccui.ListView.extend({
    ctor: function (margin) {
        this._super();
        this._init();
        this.setItemsMargin(margin);
    }
});
var strip = new Strip(3);
assert.ok(strip instanceof ccui.ListView && strip.getItemsMargin() === 3, "a script subclass through ctor");

// --- the scroll view's settings ---------------------------------------------------------

var sv = ccui.ScrollView.create();
assert.equal(sv.getDirection(), 1, "vertical at first");
sv.setDirection(3);
assert.equal(sv.getDirection(), 3);
var inner = sv.getInnerContainer();
assert.ok(inner instanceof ccui.Layout && inner === sv.getInnerContainer(), "one script object for the container");
[["setBounceEnabled", "isBounceEnabled", true], ["setInertiaScrollEnabled", "isInertiaScrollEnabled", false]]
    .forEach(function (row) {
        sv[row[0]](row[2]);
        assert.equal(sv[row[1]](), row[2], row[0]);
    });
sv.setContentSize(100, 100);
sv.setInnerContainerSize({ width: 300, height: 300 });
// Percent 0 is the top or the left; the container moves, never the view.
[
    ["jumpToPercentVertical", [50], { x: 0, y: -100 }],
    ["jumpToPercentHorizontal", [100], { x: -200, y: -100 }],
    ["jumpToPercentBothDirection", [{ x: 50, y: 0 }], { x: -100, y: -200 }],
    ["jumpToTopLeft", [], { x: 0, y: -200 }],
    ["jumpToBottomRight", [], { x: -200, y: 0 }],
    ["jumpToTop", [], { x: -200, y: -200 }],
    ["jumpToLeft", [], { x: 0, y: -200 }],
    ["jumpToBottomLeft", [], { x: 0, y: 0 }],
    ["jumpToTopRight", [], { x: -200, y: -200 }]
].forEach(function (row) {
    sv[row[0]].apply(sv, row[1]);
    var at = inner.getPosition();
    assert.equal(json({ x: at.x, y: at.y }), json(row[2]), row[0] + json(row[1]));
});
// A string duration converts, a number is a boolean; a zero duration jumps.
sv.scrollToTop("0.5", 1);
sv.scrollToBottom(0, false);
assert.equal(inner.getPositionY(), 0, "a zero duration jumps at once");

// --- list items ----------------------------------------------------------------------

var list = ccui.ListView.create();
assert.equal(json(list.getItems()), "[]");
assert.equal(list.getItem(0), null);
list.setDirection(3);
assert.equal(list.getDirection(), 1, "a list is vertical or horizontal only");
list.setDirection(2);
assert.equal(list.getDirection(), 2);
list.setDirection(1);
list.setBounceEnabled(true);
assert.ok(list.isBounceEnabled() && list.getInnerContainer() instanceof ccui.Layout, "inherited natives work");

var w = panel(40, 20, cc.color(255, 0, 0));
var other = panel(40, 20, cc.color(0, 255, 0));
list.pushBackCustomItem(w);
var items = list.getItems();
assert.ok(items.length === 1 && items[0] === w, "getItems holds the item's own script object");
assert.ok(list.getItem(0) === w && list.getIndex(w) === 0 && list.getIndex(other) === -1);
items.pop();
assert.equal(list.getItems().length, 1, "changing the array changes nothing");
list.insertCustomItem(other, 0);
assert.ok(list.getItem(0) === other && list.getIndex(w) === 1);
// Indexes outside the items change nothing.
list.removeItem(-1);
list.removeItem(2);
list.insertCustomItem(panel(1, 1, cc.color(0, 0, 0)), 3);
list.insertCustomItem(panel(1, 1, cc.color(0, 0, 0)), -1);
assert.equal(list.getItems().length, 2);
assert.equal(list.getItem(-1), null);
// An item is held once; the list, or a widget that lives elsewhere, is refused.
list.pushBackCustomItem(w);
list.insertCustomItem(other, 1);
list.pushBackCustomItem(list);
var elsewhere = panel(10, 10, cc.color(0, 0, 0));
scene.addChild(elsewhere);
list.insertCustomItem(elsewhere, 0);
list.addChild(elsewhere);
assert.equal(list.getItems().length, 2, "no duplicates, no refused items");
assert.ok(elsewhere.getParent() === scene);
// Default items are clones of the model.
list.pushBackDefaultItem();
assert.equal(list.getItems().length, 2, "no model, no default item");
list.setItemModel(panel(30, 10, cc.color(0, 0, 255)));
list.pushBackDefaultItem();
list.insertDefaultItem(0);
list.insertDefaultItem(9);
var clone = list.getItem(0);
assert.ok(clone instanceof ccui.Layout && list.getItems().length === 4);
assert.equal(json(clone.getContentSize()), json({ width: 30, height: 10 }));
list.removeItem(0);
list.removeLastItem();
assert.ok(list.getItems().length === 2 && list.getItem(0) === other && list.getItem(1) === w);
list.setItemsMargin(4.5);
assert.equal(list.getItemsMargin(), 4.5);
list.setGravity(2);
list.setContentSize(50, 100);
list.requestRefreshView();
list.doLayout();
assert.equal(json(list.getInnerContainerSize()), json({ width: 50, height: 100 }));
list.refreshView();
list.removeAllItems();
assert.equal(list.getItems().length, 0);
assert.ok(w.getParent() === null, "a removed item leaves the container");

// --- pages --------------------------------------------------------------------------

var pv = ccui.PageView.create();
var first = panel(10, 10, cc.color(0, 0, 0));
pv.addPage(first);
pv.addPage(first);
assert.ok(pv.getPages().length === 1 && pv.getPages()[0] === first, "a page is held once");
var last = panel(10, 10, cc.color(0, 0, 0));
pv.insertPage(last, 7);
pv.insertPage(panel(10, 10, cc.color(0, 0, 0)), 1);
assert.ok(pv.getPages().length === 3 && pv.getPage(2) === last, "past the end appends");
assert.equal(pv.getPage(-1), null);
assert.equal(pv.getPage(3), null);
pv.addPage(pv);
pv.addPage(elsewhere);
assert.equal(pv.getPages().length, 3, "the view itself and pages that live elsewhere are refused");
pv.addWidgetToPage(ccui.Widget.create(), 0, false);
pv.addWidgetToPage(ccui.Widget.create(), 5, false);
assert.equal(pv.getPages().length, 3);
pv.addWidgetToPage(ccui.Widget.create(), 5, true);
assert.equal(pv.getPages().length, 4, "a missing page made on request");
assert.equal(pv.removePageAtIndex(4), undefined);
pv.removePageAtIndex(3);
pv.removePage(last);
assert.equal(pv.getPages().length, 2);
pv.scrollToPage(9);
assert.equal(pv.getCurPageIndex(), 0);
assert.equal(pv.isUsingCustomScrollThreshold(), false);
pv.setCustomScrollThreshold(30);
assert.ok(pv.isUsingCustomScrollThreshold() && pv.getCustomScrollThreshold() === 30);
pv.setUsingCustomScrollThreshold(false);
assert.equal(pv.isUsingCustomScrollThreshold(), false);
pv.removeAllPages();
assert.equal(json(pv.getPages()), "[]");

// --- failure texts ---------------------------------------------------------------------

var counted = " : wrong number of arguments: ";
[
    [function () { ccui.ScrollView.create(1); }, "js_calyx_ui_ScrollView_create : wrong number of arguments"],
    [function () { ccui.ListView.create(1); }, "js_calyx_ui_ListView_create : wrong number of arguments"],
    [function () { ccui.PageView.createInstance(1); }, "js_calyx_ui_PageView_createInstance : wrong number of arguments"],
    [function () { sv.scrollToTop(1); }, "js_calyx_ui_ScrollView_scrollToTop" + counted + "1, was expecting 2"],
    [function () { sv.jumpToPercentBothDirection(50); },
        "js_calyx_ui_ScrollView_jumpToPercentBothDirection : Error processing arguments"],
    [function () { sv.setInnerContainerSize(null); }, "js_calyx_ui_ScrollView_setInnerContainerSize : Error processing arguments"],
    [function () { sv.setDirection(NaN); }, "js_calyx_ui_ScrollView_setDirection : Error processing arguments"],
    [function () { sv.getDirection(1); }, "js_calyx_ui_ScrollView_getDirection" + counted + "1, was expecting 0"],
    [function () { ccui.ScrollView.prototype.jumpToTop.call(ccui.ScrollView.prototype); },
        "js_calyx_ui_ScrollView_jumpToTop : Invalid Native Object"],
    [function () { ccui.ScrollView.prototype.jumpToTop.call(pv); }, "js_calyx_ui_ScrollView_jumpToTop : Invalid Native Object"],
    [function () { list.pushBackCustomItem(null); }, "js_calyx_ui_ListView_pushBackCustomItem : Error processing arguments"],
    [function () { list.pushBackCustomItem({}); }, "Invalid Native Object"],
    [function () { list.pushBackCustomItem(new cc.Sprite()); }, "Invalid Native Object"],
    [function () { list.insertCustomItem(w); }, "js_calyx_ui_ListView_insertCustomItem" + counted + "1, was expecting 2"],
    [function () { list.insertCustomItem({}, NaN); }, "Invalid Native Object"],
    [function () { list.insertCustomItem(w, NaN); }, "js_calyx_ui_ListView_insertCustomItem : Error processing arguments"],
    [function () { list.getItem(NaN); }, "js_calyx_ui_ListView_getItem : Error processing arguments"],
    [function () { pv.addPage(ccui.Widget.create()); }, "Invalid Native Object"],
    [function () { pv.insertPage(first, NaN); }, "js_calyx_ui_PageView_insertPage : Error processing arguments"],
    [function () { pv.addWidgetToPage(w, 0); }, "js_calyx_ui_PageView_addWidgetToPage" + counted + "2, was expecting 3"],
    [function () { pv.addEventListener(); }, "js_calyx_ui_PageView_addEventListener" + counted + "0, was expecting 1"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});
assert.equal(list.getItems().length, 0, "failed calls leave the list alone");

// --- a screen of views, dragged ---------------------------------------------------------------

var colours = [cc.color(200, 60, 60), cc.color(60, 200, 60), cc.color(60, 60, 200)];

var scroll = ccui.ScrollView.create();
scroll.setContentSize(200, 150);
scroll.setPosition(40, 300);
scroll.setInnerContainerSize({ width: 200, height: 450 });
scroll.setInertiaScrollEnabled(false);
for (var i = 0; i < 3; ++i) {
    var band = panel(200, 150, colours[i]);
    band.setPosition(0, 300 - 150 * i);
    scroll.addChild(band);
}
scene.addChild(scroll);

var pages = ccui.PageView.create();
pages.setContentSize(200, 150);
pages.setPosition(300, 300);
colours.forEach(function (colour) {
    pages.addPage(panel(200, 150, colour));
});
scene.addChild(pages);

var menu = ccui.ListView.create();
menu.setContentSize(150, 200);
menu.setPosition(560, 250);
menu.setItemsMargin(4);
menu.setBackGroundColorType(1);
menu.setBackGroundColor(cc.color(40, 40, 40));
for (var k = 0; k < 10; ++k) {
    var row = panel(150, 30, colours[k % 3]);
    row.setTouchEnabled(true);
    menu.pushBackCustomItem(row);
}
scene.addChild(menu);

var heard = { scroll: [], page: [], list: [], listScroll: [] };
scroll.addEventListener(function (sender, code) {
    heard.scroll.push(sender === scroll ? code : "wrong sender");
});
pages.addEventListener(function (sender, code) {
    heard.page.push(sender === pages ? code : "wrong sender");
});
menu.addEventListener(function (sender, code) {
    heard.list.push(sender === menu ? code : "wrong sender");
});
ccui.ScrollView.prototype.addEventListener.call(menu, function (sender, code) {
    heard.listScroll.push(code);
});

// RGBA with a depth and stencil buffer: the views clip through the stencil.
var canvas = cc.RenderTexture.create(winSize.width, winSize.height, 2, 0x88F0);
canvas.retain();
var files = cc.FileUtils.getInstance();
var saved = false;
var turnedAt = 0;

// Touches wait for the third frame: the scene runs and its layouts have
// placed the rows by then.
assert.frames(36, function (frame) {
    if (frame === 3) {
        // The content's top shows; dragging up by 60 shows more below.
        assert.equal(scroll.getInnerContainer().getPositionY(), -300);
        touch.send(0, 140, 375);
        touch.send(1, 140, 405);
        touch.send(1, 140, 435);
        assert.equal(scroll.getInnerContainer().getPositionY(), -240, "the drag moved the content");
        touch.send(2, 140, 435);
        assert.ok(heard.scroll.length >= 2 && heard.scroll.every(function (code) { return code === 4; }),
                  "scrolling heard: " + json(heard.scroll));
        // Down again, well past the top: the content stops at it.
        heard.scroll.length = 0;
        touch.send(0, 140, 375);
        touch.send(1, 140, 275);
        touch.send(2, 140, 275);
        assert.equal(scroll.getInnerContainer().getPositionY(), -300, "stopped at the top");
        assert.ok(heard.scroll.indexOf(0) > 0 && heard.scroll[0] === 4, "the top edge heard: " + json(heard.scroll));

        // 120 points left on a page 200 wide: past half, the next page.
        touch.send(0, 450, 375);
        touch.send(1, 390, 375);
        touch.send(1, 330, 375);
        touch.send(2, 330, 375);
        assert.equal(pages.getCurPageIndex(), 1);
        assert.equal(json(heard.page), "[]", "not yet arrived");

        // A tap on the third row selects it.
        var third = menu.getItem(2);
        var centre = third.convertToWorldSpace({ x: 75, y: 15 });
        touch.send(0, centre.x, centre.y);
        assert.equal(json(heard.list), "[0]", "selection starts at the press");
        touch.send(2, centre.x, centre.y);
        assert.equal(json(heard.list), "[0,1]");
        assert.equal(menu.getCurSelectedIndex(), 2);
        // A drag that starts on a row scrolls the list and ends no selection.
        heard.list.length = 0;
        heard.listScroll.length = 0;
        touch.send(0, centre.x, centre.y);
        touch.send(1, centre.x, centre.y + 20);
        touch.send(1, centre.x, centre.y + 40);
        touch.send(2, centre.x, centre.y + 40);
        assert.equal(json(heard.list), "[0]", "a drag selects nothing");
        assert.ok(heard.listScroll.length > 0 && heard.listScroll.every(function (code) { return code === 4; }),
                  "the list's scrolling heard: " + json(heard.listScroll));
    } else if (heard.page.length > 0 && turnedAt === 0) {
        turnedAt = frame;
    }
    if (frame === 30) {
        canvas.beginWithClear(0, 0, 0, 1);
        scene.visit();
        canvas.end();
        assert.ok(canvas.saveToFile("ccui-scroll.png", 1, true, function () { saved = true; }));
    }
}, function () {
    assert.equal(json(heard.page), "[0]", "one turn heard");
    assert.ok(turnedAt >= 14 && turnedAt <= 17, "the turn is heard when the page arrives (0.2 s), frame " + turnedAt);
    assert.equal(pages.getPage(1).getPositionX(), 0, "the second page in view");
    assert.ok(saved && files.isFileExist(files.getWritablePath() + "ccui-scroll.png"));
    galleryPage();
});

// --- the gallery's page ---------------------------------------------------------------------

function galleryPage() {
    var built = loadGalleryPage("src/pages/scrolling.js");
    assert.ok(built && built.title === "Scrolling", "the page file adds one page");
    var children = built.page.getChildren();
    function first(Class) {
        return children.filter(function (c) { return c instanceof Class; })[0];
    }
    var list = first(ccui.ListView);
    var pages = first(ccui.PageView);
    var scroll = children.filter(function (c) { return c instanceof ccui.ScrollView && !(c instanceof ccui.ListView); })[0];
    var texts = children.filter(function (c) { return c instanceof ccui.Text; });
    assert.equal(list.getItems().length, 50);
    assert.equal(pages.getPages().length, 3);
    var view = scroll.getContentSize(), content = scroll.getInnerContainerSize();
    assert.ok(content.width > view.width && content.height > view.height, "the content is larger than the view");
    var status = { scroll: texts[1], list: texts[3], pages: texts[5] };
    assert.equal(status.pages.getString(), "page 1 of 3");

    assert.frames(24, function (frame) {
        if (frame === 3) {
            var at = scroll.convertToWorldSpace({ x: 140, y: 200 });
            var before = scroll.getInnerContainer().getPosition();
            touch.send(0, at.x, at.y);
            touch.send(1, at.x - 30, at.y + 30);
            touch.send(1, at.x - 60, at.y + 60);
            touch.send(2, at.x - 60, at.y + 60);
            var after = scroll.getInnerContainer().getPosition();
            assert.near(after.x, before.x - 60, 1e-3, "dragged left");
            assert.near(after.y, before.y + 60, 1e-3, "dragged up");
            assert.equal(status.scroll.getString(), "scrolling");

            var row = list.getItem(2).convertToWorldSpace({ x: 50, y: 20 });
            touch.send(0, row.x, row.y);
            touch.send(2, row.x, row.y);
            assert.equal(status.list.getString(), "selected row 3");

            var sheet = pages.convertToWorldSpace({ x: 220, y: 200 });
            touch.send(0, sheet.x, sheet.y);
            touch.send(1, sheet.x - 80, sheet.y);
            touch.send(1, sheet.x - 160, sheet.y);
            touch.send(2, sheet.x - 160, sheet.y);
        }
        if (frame === 20) {
            canvas.beginWithClear(0, 0, 0, 1);
            built.scene.visit();
            canvas.end();
            saved = false;
            assert.ok(canvas.saveToFile("gallery-scrolling.png", 1, true, function () { saved = true; }));
        }
    }, function () {
        assert.equal(status.pages.getString(), "page 2 of 3", "the turn reached the page's listener");
        assert.ok(saved && files.isFileExist(files.getWritablePath() + "gallery-scrolling.png"));
        canvas.release();
        assert.done();
    });
}
