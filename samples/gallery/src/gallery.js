// The gallery: a title bar (the page's title, its number, Prev and Next
// buttons) over a page area of 960x560 where one page at a time is built.
//
// Pages come from the files that "src/pages/index.js" lists in
// Gallery.pageFiles; each file calls Gallery.addPage(title, build) once.
// build(page, size) fills `page`, a plain node covering the page area
// (origin at its lower left), and may schedule on it: leaving the page
// removes the node with everything on it and stops what it scheduled.
// Prev and Next go round: Next on the last page shows the first.

var Gallery = {
    PAGE_WIDTH: 960,
    PAGE_HEIGHT: 560,
    BAR_HEIGHT: 80,

    pageFiles: [],
    pages: [], // { title, build } in the order added
    index: 0, // the page shown; kept across Prev and Next
    scene: null,
    pageNode: null,
    title: null,
    counter: null,

    // Called once by each page file.
    addPage: function (title, build) {
        if (typeof title !== "string" || typeof build !== "function") {
            cc.log("Gallery.addPage needs a title and a build function; got " + typeof title + ", " + typeof build);
            return;
        }
        this.pages.push({ title: title, build: build });
    },

    // Loads the page files, builds the scene and shows the first page.
    start: function () {
        // A file that is missing or fails its own script stops only itself.
        var files = cc.FileUtils.getInstance();
        require("src/pages/index.js");
        this.pageFiles.forEach(function (file) {
            var before = this.pages.length;
            if (!files.isFileExist(file)) {
                cc.log("Gallery: no page file " + file);
                return;
            }
            try {
                require(file);
            } catch (e) {
                cc.log("Gallery: " + file + " failed: " + e);
            }
            if (this.pages.length === before)
                cc.log("Gallery: " + file + " added no page");
        }, this);

        var director = cc.Director.getInstance();
        this.scene = new cc.Scene();
        this.scene.addChild(cc.LayerColor.create(cc.color(28, 30, 38, 255)));
        this.addTitleBar();
        this.show(0);
        director.runWithScene(this.scene);
    },

    addTitleBar: function () {
        var width = this.PAGE_WIDTH, height = this.BAR_HEIGHT;
        var bar = ccui.Layout.create();
        bar.ignoreContentAdaptWithSize(false);
        bar.setContentSize(width, height);
        bar.setAnchorPoint(0, 0);
        bar.setPosition(0, this.PAGE_HEIGHT);
        bar.setBackGroundColorType(2);
        bar.setBackGroundColor(cc.color(20, 60, 120), cc.color(50, 110, 190));
        this.scene.addChild(bar, 1);

        this.title = ccui.Text.create("", "DejaVu Sans", 30);
        this.title.setPosition(width / 2, height / 2 + 8);
        bar.addChild(this.title);
        this.counter = ccui.Text.create("", "DejaVu Sans", 16);
        this.counter.setTextColor(cc.color(200, 220, 255, 255));
        this.counter.setPosition(width / 2, 14);
        bar.addChild(this.counter);

        var self = this;
        bar.addChild(this.makeButton("Prev", 80, height / 2, function () { self.turn(-1); }));
        bar.addChild(this.makeButton("Next", width - 80, height / 2, function () { self.turn(1); }));
    },

    // A nine-slice button of the gallery's art, `text` on it, at (x, y).
    makeButton: function (text, x, y, onClick) {
        var button = ccui.Button.create("button.png", "button_pressed.png", "button_disabled.png");
        button.setScale9Enabled(true);
        button.setCapInsets(cc.rect(16, 16, 16, 16));
        button.setContentSize(120, 52);
        button.setTitleText(text);
        button.setTitleFontName("DejaVu Sans");
        button.setTitleFontSize(22);
        button.setPosition(x, y);
        button.addClickEventListener(onClick);
        return button;
    },

    turn: function (step) {
        if (this.pages.length === 0)
            return;
        this.show((this.index + step + this.pages.length) % this.pages.length);
    },

    // Tears down the page shown and builds page `index`. A page whose build
    // throws is taken down again, what it had built and scheduled with it,
    // and a message stands in its place.
    show: function (index) {
        if (this.pageNode)
            this.pageNode.removeFromParent(true);
        this.index = index;
        this.pageNode = this.newPageNode();
        if (this.pages.length === 0) {
            this.title.setString("No pages");
            this.counter.setString("");
            return;
        }
        var page = this.pages[index];
        this.title.setString(page.title);
        this.counter.setString((index + 1) + " / " + this.pages.length);
        try {
            page.build(this.pageNode, cc.size(this.PAGE_WIDTH, this.PAGE_HEIGHT));
        } catch (e) {
            cc.log("Gallery: the page \"" + page.title + "\" failed: " + e);
            this.pageNode.removeFromParent(true);
            this.pageNode = this.newPageNode();
            var message = ccui.Text.create("This page failed to build: " + e, "DejaVu Sans", 20);
            message.setTextColor(cc.color(255, 120, 120, 255));
            message.setPosition(this.PAGE_WIDTH / 2, this.PAGE_HEIGHT / 2);
            this.pageNode.addChild(message);
        }
    },

    newPageNode: function () {
        var node = new cc.Node();
        node.setContentSize(cc.size(this.PAGE_WIDTH, this.PAGE_HEIGHT));
        this.scene.addChild(node);
        return node;
    }
};
