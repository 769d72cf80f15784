// Scrolling: a scroll view whose content is larger than the view in both
// directions, a list view of 50 rows (tap one to select it) and a page view
// of three coloured pages (drag sideways to turn). A line under each view
// tells what its listener last heard.
Gallery.addPage("Scrolling", function (page, size) {
    var columnWidth = 280;
    var viewHeight = size.height - 140;
    var gap = (size.width - 3 * columnWidth) / 4;
    var bottom = 60;

    function colour(r, g, b) {
        return { r: r, g: g, b: b };
    }
    function text(string, fontSize, x, y) {
        var label = ccui.Text.create(string, "Arial", fontSize);
        label.setPosition(x, y);
        page.addChild(label);
        return label;
    }
    function block(width, height, fill) {
        var layout = ccui.Layout.create();
        layout.setContentSize(width, height);
        layout.setBackGroundColorType(1);
        layout.setBackGroundColor(fill);
        return layout;
    }
    function column(i) {
        return gap + i * (columnWidth + gap);
    }
    function titled(i, title) {
        text(title, 22, column(i) + columnWidth / 2, bottom + viewHeight + 30);
        return text("", 16, column(i) + columnWidth / 2, bottom - 24);
    }

    // --- a scroll view over a grid of 6 x 12 tiles -----------------------------------
    var scrollStatus = titled(0, "Scroll view");
    var scroll = ccui.ScrollView.create();
    scroll.setContentSize(columnWidth, viewHeight);
    scroll.setPosition(column(0), bottom);
    scroll.setDirection(3);
    scroll.setBounceEnabled(true);
    scroll.setBackGroundColorType(1);
    scroll.setBackGroundColor(colour(30, 30, 36));
    var tile = 90, columns = 6, rows = 12;
    scroll.setInnerContainerSize({ width: columns * tile + 10, height: rows * tile + 10 });
    for (var r = 0; r < rows; ++r) {
        for (var c = 0; c < columns; ++c) {
            var shade = block(tile - 10, tile - 10,
                colour(60 + 15 * c, 80 + 12 * r, 200 - 10 * c));
            shade.setPosition(10 + c * tile, 10 + (rows - 1 - r) * tile);
            var caption = ccui.Text.create(String.fromCharCode(65 + c) + (r + 1), "Arial", 20);
            caption.setPosition((tile - 10) / 2, (tile - 10) / 2);
            shade.addChild(caption);
            scroll.addChild(shade);
        }
    }
    var scrollNames = ["top reached", "bottom reached", "left reached", "right reached", "scrolling",
                       "bounce at the top", "bounce at the bottom", "bounce at the left", "bounce at the right"];
    scroll.addEventListener(function (sender, code) {
        scrollStatus.setString(scrollNames[code] || "");
    });
    page.addChild(scroll);

    // --- a list view of 50 rows ----------------------------------------------------------
    var listStatus = titled(1, "List view");
    var list = ccui.ListView.create();
    list.setContentSize(columnWidth, viewHeight);
    list.setPosition(column(1), bottom);
    list.setItemsMargin(4);
    list.setGravity(2);
    list.setBounceEnabled(true);
    list.setBackGroundColorType(1);
    list.setBackGroundColor(colour(30, 30, 36));
    for (var i = 0; i < 50; ++i) {
        var row = block(columnWidth - 20, 40, i % 2 ? colour(70, 90, 120) : colour(90, 110, 150));
        row.setTouchEnabled(true);
        var name = ccui.Text.create("Row " + (i + 1), "Arial", 18);
        name.setPosition(20 + name.getContentSize().width / 2, 20);
        row.addChild(name);
        list.pushBackCustomItem(row);
    }
    list.addEventListener(function (sender, code) {
        if (code === 1)
            listStatus.setString("selected row " + (sender.getCurSelectedIndex() + 1));
    });
    page.addChild(list);

    // --- a page view of three coloured pages --------------------------------------------
    var pageStatus = titled(2, "Page view");
    var pages = ccui.PageView.create();
    pages.setContentSize(columnWidth, viewHeight);
    pages.setPosition(column(2), bottom);
    [colour(190, 70, 70), colour(70, 170, 90), colour(70, 100, 190)].forEach(function (fill, n) {
        var sheet = block(columnWidth, viewHeight, fill);
        var number = ccui.Text.create("Page " + (n + 1), "Arial", 36);
        number.setPosition(columnWidth / 2, viewHeight / 2);
        sheet.addChild(number);
        pages.addPage(sheet);
    });
    function showPage() {
        pageStatus.setString("page " + (pages.getCurPageIndex() + 1) + " of " + pages.getPages().length);
    }
    pages.addEventListener(showPage);
    showPage();
    page.addChild(pages);
});
