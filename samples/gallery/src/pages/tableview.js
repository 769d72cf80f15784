// Table view: 1,000 rows in a clipped column, of which only the rows in
// view exist; a dragged list glides and springs back at its ends. A tap on
// a row highlights it while the finger is down and names it below; the
// counter shows how few cells the table made and how often it reused them.
Gallery.addPage("Table view", function (page, size) {
    var ROWS = 1000, ROW_HEIGHT = 44, WIDTH = 420, HEIGHT = 440;
    var made = 0, reused = 0;

    var Row = cc.TableViewCell.extend({
        ctor: function () {
            this._super();
            this.back = cc.LayerColor.create(cc.color(255, 255, 255), WIDTH, ROW_HEIGHT - 2);
            this.addChild(this.back);
            this.label = cc.Label.createWithSystemFont("", "DejaVu Sans", 20);
            this.label.setAnchorPoint(0, 0.5);
            this.label.setPosition(16, ROW_HEIGHT / 2);
            this.addChild(this.label);
        },
        show: function (idx, pressed) {
            this.back.setColor(pressed ? cc.color(250, 210, 90) :
                               idx % 2 ? cc.color(60, 100, 160) : cc.color(80, 130, 190));
            this.label.setColor(pressed ? cc.color(40, 30, 10) : cc.color(245, 245, 250));
        }
    });

    var status = cc.Label.createWithSystemFont("", "DejaVu Sans", 20);
    var tapped = cc.Label.createWithSystemFont("Tap a row", "DejaVu Sans", 24);
    function showCounts() {
        status.setString(made + " cells made, reused " + reused + " times, for " + ROWS + " rows");
    }

    var table = cc.TableView.create({
        numberOfCellsInTableView: function (t) { return ROWS; },
        tableCellSizeForIndex: function (t, idx) { return cc.size(WIDTH, ROW_HEIGHT); },
        tableCellAtIndex: function (t, idx) {
            var cell = t.dequeueCell();
            if (cell) {
                reused += 1;
            } else {
                cell = new Row();
                made += 1;
            }
            cell.label.setString("Row " + (idx + 1));
            cell.show(idx, false);
            showCounts();
            return cell;
        }
    }, cc.size(WIDTH, HEIGHT));
    table.setVerticalFillOrder(0);
    table.setDelegate({
        tableCellHighlight: function (t, cell) { cell.show(cell.getIdx(), true); },
        tableCellUnhighlight: function (t, cell) { cell.show(cell.getIdx(), false); },
        tableCellTouched: function (t, cell) { tapped.setString("Tapped row " + (cell.getIdx() + 1)); }
    });

    var x = (size.width - WIDTH) / 2, y = 70;
    var frame = cc.LayerColor.create(cc.color(30, 40, 60), WIDTH + 12, HEIGHT + 12);
    frame.setPosition(x - 6, y - 6);
    page.addChild(frame);
    table.setPosition(x, y);
    page.addChild(table);
    tapped.setPosition(size.width / 2, 40);
    page.addChild(tapped);
    status.setPosition(size.width / 2, 14);
    status.setScale(0.8);
    page.addChild(status);
    showCounts();
});
