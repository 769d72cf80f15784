// frames: 16
// The extension scroll view and table view in the running player: the
// natives' defaults and failure texts, a table of 1,000 rows of script-made
// cells where only the visible rows exist, the reuse order of recycled
// cells, the script delegate's callbacks on taps, drags and releases outside
// (touches sent through the event dispatcher), a frame saved as
// "tableview.png" in the writable folder, and the gallery's table-view page
// (its file beside the suite) tapped and saved as "gallery-tableview.png".
require("script/assert.js");
require("script/touch.js");
require("script/gallery.js");

var director = cc.Director.getInstance();
var files = cc.FileUtils.getInstance();
var scene = new cc.Scene();
if (director.getRunningScene())
    director.replaceScene(scene);
else
    director.runWithScene(scene);

// --- ScrollView --------------------------------------------------------------------

// `new` makes what create() makes; a "_ctor" of the game's own leaves it bare.
var made = new cc.ScrollView();
assert.ok(made.isBounceable() && made.isClippingToBounds() && made.getContainer() instanceof cc.Layer);
cc.ScrollView.prototype._ctor = function () {};
var bare = new cc.ScrollView();
delete cc.ScrollView.prototype._ctor;
assert.ok(bare instanceof cc.ScrollView && bare instanceof cc.Layer);
assert.ok(cc.ScrollView !== ccui.ScrollView, "the widget scroll view is another class");
assert.equal(bare.getDirection(), 2);
assert.equal(bare.isBounceable(), false);
assert.equal(bare.isClippingToBounds(), false);
assert.equal(bare.getContainer(), null);
// Without a container the view answers neutral values.
assert.equal(bare.getZoomScale(), 1);
bare.setContentOffset({ x: 5, y: 5 });
assert.equal(bare.getContentOffset().x, 0);
assert.ok(bare.init());
assert.ok(bare.isBounceable() && bare.isClippingToBounds());
assert.equal(bare.getViewSize().width, 200);
assert.ok(bare.getContainer() instanceof cc.Layer);

[[], [{ width: 50, height: 40 }], [{ width: 50, height: 40 }, new cc.Node()]].forEach(function (args) {
    assert.ok(cc.ScrollView.create.apply(null, args) instanceof cc.ScrollView, "create/" + args.length);
});
var node = new cc.Node();
[
    [function () { cc.ScrollView.create({ width: 1, height: 1 }, node, 3); },
        "js_calyx_extension_ScrollView_create : wrong number of arguments"],
    [function () { bare.initWithViewSize({ width: 1, height: 1 }, null); },
        "js_calyx_extension_ScrollView_initWithViewSize : Error processing arguments"],
    [function () { bare.initWithViewSize({ width: 1, height: 1 }, node, 3); },
        "js_calyx_extension_ScrollView_initWithViewSize : wrong number of arguments: 3, was expecting 1"],
    [function () { bare.setZoomScale(); }, "js_calyx_extension_ScrollView_setZoomScale : wrong number of arguments"],
    [function () { cc.ScrollView.prototype.pause.call({}); }, "js_calyx_extension_ScrollView_pause : Invalid Native Object"],
    [function () { bare.setDelegate(); }, "wrong number of arguments: 0, was expecting 1"],
    [function () { cc.ScrollView.prototype.setDelegate.call(node, {}); }, "Invalid Native Object"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});
assert.equal(bare.pause(1, 2, 3), undefined, "pause takes any arguments");

// A script delegate hears the view itself, zoom before scroll.
var heard = [];
bare.setDelegate({
    scrollViewDidScroll: function (view) { heard.push(view === bare ? "scroll" : "?"); },
    scrollViewDidZoom: function (view) { heard.push(view === bare ? "zoom" : "?"); }
});
bare.setContentOffset({ x: -10, y: -20 });
bare.setZoomScale(2);
assert.equal(heard.join(), "scroll,zoom,scroll");
bare.setDelegate(null);
bare.setContentOffset({ x: 0, y: 0 });
assert.equal(heard.length, 3, "a removed delegate hears nothing");

// --- TableViewCell -------------------------------------------------------------------

var loose = cc.TableViewCell.create();
assert.equal(loose.getIdx(), -1);
loose.setIdx(5);
assert.equal(loose.getIdx(), 5);
loose.reset();
assert.equal(loose.getIdx(), -1);
assert.throws(function () { loose.setIdx(NaN); }, "js_calyx_extension_TableViewCell_setIdx : Error processing arguments");
assert.throws(function () { cc.TableViewCell.create(1); },
              "js_calyx_extension_TableViewCell_create : wrong number of arguments");

// --- TableView: 1,000 rows ------------------------------------------------------------

var made = 0;
var Row = cc.TableViewCell.extend({
    ctor: function () {
        this._super();
        this.serial = ++made;
        this.back = cc.LayerColor.create({ r: 40, g: 90, b: 160, a: 255 }, 300, 29);
        this.addChild(this.back);
        this.label = cc.Label.createWithSystemFont("", "DejaVu Sans", 16);
        this.label.setAnchorPoint({ x: 0, y: 0.5 });
        this.label.setPosition(10, 15);
        this.addChild(this.label);
    }
});
var reuses = [];
var source = {
    numberOfCellsInTableView: function (table) { return 1000; },
    tableCellSizeForIndex: function (table, idx) { return { width: 300, height: 30 }; },
    tableCellAtIndex: function (table, idx) {
        var cell = table.dequeueCell();
        if (cell)
            reuses.push("reuse " + cell.serial + " at " + idx);
        else
            cell = new Row();
        cell.back.setColor(idx % 2 ? { r: 40, g: 90, b: 160 } : { r: 200, g: 120, b: 40 });
        cell.label.setString("Row " + idx);
        return cell;
    }
};
var table = cc.TableView.create(source, { width: 300, height: 200 });
assert.ok(table instanceof cc.TableView && table instanceof cc.ScrollView);
assert.equal(table.getDirection(), 1);
assert.equal(table.getVerticalFillOrder(), 1);
table.setPosition(40, 40);
scene.addChild(table);
// Bottom-up: the view shows the last rows; only they exist.
assert.ok(table.cellAtIndex(999) instanceof Row, "the script's own cell object comes back");
assert.equal(table.cellAtIndex(0), null);
assert.ok(made >= 7 && made <= 8, made + " cells made");

// Top-down: row 0 at the top; the rows are made again from the recycled cells.
table.setVerticalFillOrder(0);
assert.equal(made <= 8, true);
assert.equal(table.cellAtIndex(0).getIdx(), 0);
assert.equal(table.cellAtIndex(0).label.getString(), "Row 0");
assert.equal(table.dequeueCell(), null, "every recycled cell is in use again");

var events = [];
function note(what) {
    return function (t, cell) {
        assert.ok(t === table, what + " hears the table");
        events.push(what + " " + cell.getIdx());
    };
}
var scrolls = 0;
table.setDelegate({
    scrollViewDidScroll: function (view) { scrolls += 1; },
    tableCellTouched: note("touched"),
    tableCellHighlight: note("highlight"),
    tableCellUnhighlight: note("unhighlight"),
    tableCellWillRecycle: note("recycle")
});

// Scrolling three rows on: the rows above 3 go first, then the rows coming
// into view take their cells, oldest recycled first.
var top = table.getContentOffset();
function shownRows() {
    var rows = [];
    for (var i = 0; i < 20; ++i) {
        if (table.cellAtIndex(i))
            rows.push(i);
    }
    return rows;
}
var before = shownRows();
var leaving = before.filter(function (i) { return i < 3; });
var serials = leaving.map(function (i) { return table.cellAtIndex(i).serial; });
reuses.length = 0;
table.setContentOffset({ x: 0, y: top.y + 95 });
var after = shownRows();
var coming = after.filter(function (i) { return before.indexOf(i) < 0; });
assert.equal(after.join(), "3,4,5,6,7,8,9");
assert.equal(events.join(), leaving.map(function (i) { return "recycle " + i; }).join());
assert.equal(coming.length, leaving.length);
assert.equal(reuses.join(), coming.map(function (i, k) { return "reuse " + serials[k] + " at " + i; }).join());
assert.ok(scrolls > 0);
table.setContentOffset(top);

// The table's own failure texts and its two ways of being made.
[
    [function () { cc.TableView.create(source); }, "wrong number of arguments"],
    [function () { cc.TableView.create(source, { width: 1, height: 1 }, {}); }, "Invalid Native Object"],
    [function () { cc.TableView.create(source, 5, new cc.Node()); }, "Error processing arguments"],
    [function () { cc.TableView.prototype._init.call(node, source, { width: 1, height: 1 }); }, "Invalid Native Object"],
    [function () { table.setDataSource(); }, "wrong number of arguments"],
    [function () { table.setDelegate(1, 2); }, "wrong number of arguments: 2, was expecting 1"]
].forEach(function (row) {
    assert.throws(row[0], row[1]);
});
var second = new cc.TableView();
second._init({
    numberOfCellsInTableView: function () { return 3; },
    cellSizeForTable: function () { return { width: 80, height: 20 }; },
    tableCellAtIndex: function (t, idx) { return t.dequeueCell() || new cc.TableViewCell(); }
}, { width: 80, height: 100 }, new cc.Node());
assert.equal(second.getContainer().getContentSize().height, 60, "sized by cellSizeForTable");
assert.ok(second.cellAtIndex(0) && second.cellAtIndex(2));
// A delegate set before "_init" stays; a replaced user object takes the
// bridges with it, and the table then has neither (nothing dangles).
var third = new cc.TableView();
var recycled = 0;
third.setDelegate({ tableCellWillRecycle: function () { recycled += 1; } });
third._init(source, { width: 300, height: 100 });
third.reloadData();
assert.ok(recycled > 0, "the delegate survived _init");
third.setUserObject(new cc.Node());
recycled = 0;
third.reloadData();
third.setContentOffset({ x: 0, y: 0 });
assert.equal(recycled, 0);
assert.equal(third.cellAtIndex(999), null, "no data source, no cells");
// A data source answering no cell leaves the rows empty.
var empty = cc.TableView.create({ numberOfCellsInTableView: function () { return 2; },
                                  tableCellAtIndex: function () { return null; } }, { width: 10, height: 10 });
assert.equal(empty.cellAtIndex(0), null);

// Taps through the dispatcher, once the scene runs: the view is at (40, 40),
// row r spans window y 210 - 30 r .. 240 - 30 r.
function taps() {
    [
        ["tap", [[0, 100, 165], [2, 100, 165]], "highlight 2,unhighlight 2,touched 2"],
        ["drag", [[0, 100, 165], [1, 100, 185], [1, 100, 205], [2, 100, 205]], "highlight 2,unhighlight 2"],
        ["released outside", [[0, 100, 42], [1, 100, 39], [2, 100, 39]], "highlight 6"]
    ].forEach(function (row) {
        table.setContentOffset(top);
        events.length = 0;
        row[1].forEach(function (t) { touch.send(t[0], t[1], t[2]); });
        assert.equal(events.filter(function (e) { return e.indexOf("recycle") !== 0; }).join(), row[2], row[0]);
    });
    table.setContentOffset(top);
}

var canvas = cc.RenderTexture.create(director.getWinSize().width, director.getWinSize().height);
canvas.retain();
var saved = false;
assert.frames(6, function (frame) {
    // The scene runs from the second frame on.
    if (frame === 2)
        taps();
    if (frame !== 3)
        return;
    canvas.beginWithClear(0, 0, 0, 1);
    scene.visit();
    canvas.end();
    assert.ok(canvas.saveToFile("tableview.png", 1, true, function () { saved = true; }));
}, function () {
    assert.ok(saved && files.isFileExist(files.getWritablePath() + "tableview.png"));
    galleryPage();
});

// The gallery's table-view page, built by a stand-in of the gallery: a tap
// on the top row names it, and the page is saved as "gallery-tableview.png".
function galleryPage() {
    var built = loadGalleryPage("gallery-tableview.js");
    assert.equal(built && built.title, "Table view");
    var page = built.page;
    var labels = page.getChildren().filter(function (c) { return c instanceof cc.Label; });
    var tapped = labels.filter(function (l) { return l.getString() === "Tap a row"; })[0];
    var status = labels.filter(function (l) { return / cells made/.test(l.getString()); })[0];
    assert.ok(tapped && status, "the page shows its labels");
    var pageSaved = false;
    assert.frames(6, function (frame) {
        if (frame === 2) {
            // The table spans x 270..690 and y 70..510; row 1 is at the top.
            touch.send(0, 400, 488);
            touch.send(2, 400, 488);
            assert.equal(tapped.getString(), "Tapped row 1");
            // Only the rows in view were ever made (one more while a row is cut).
            assert.ok(/^1[0-2] cells made/.test(status.getString()), status.getString());
        }
        if (frame === 3) {
            canvas.beginWithClear(0, 0, 0, 1);
            director.getRunningScene().visit();
            canvas.end();
            assert.ok(canvas.saveToFile("gallery-tableview.png", 1, true, function () { pageSaved = true; }));
        }
    }, function () {
        assert.ok(pageSaved);
        canvas.release();
        assert.done();
    });
}
