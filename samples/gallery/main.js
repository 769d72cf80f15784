// The Calyx widget gallery: one page per group of ui widgets and extension
// controls, turned with the Prev and Next buttons of the title bar.
require("src/gallery.js");

Gallery.start();
