// The gallery's pages, in the order Next shows them. Each file adds one page
// through Gallery.addPage.
Gallery.pageFiles = [
    "src/pages/layouts.js",
    "src/pages/richtext.js",
    "src/pages/widgets.js",
    "src/pages/controls.js",
    "src/pages/scrolling.js",
    "src/pages/textinput.js",
    "src/pages/tableview.js"
];
