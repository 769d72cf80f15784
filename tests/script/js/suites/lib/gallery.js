// A stand-in of the widget gallery (samples/gallery) for suites that check a
// page file on its own: loadGalleryPage(file) requires the file, which calls
// Gallery.addPage once; the page is built on a plain node of the gallery's
// page size in a new scene that replaces the running one. Answers
// { title, scene, page }, or null when the file added no page.
function loadGalleryPage(file) {
    var built = null;
    globalThis.Gallery = {
        addPage: function (title, build) {
            var scene = new cc.Scene();
            var page = new cc.Node();
            scene.addChild(page);
            build(page, cc.size(960, 560));
            cc.Director.getInstance().replaceScene(scene);
            built = { title: title, scene: scene, page: page };
        }
    };
    require(file);
    return built;
}
