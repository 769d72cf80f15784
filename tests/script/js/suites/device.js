// frames: 3
// The device switches, the application and the property-list parser as the
// player's game sees them: the static device natives and the guarded
// constructor, the application the player made, and the parser on a file
// this suite writes and on hostile lists.
require("script/assert.js");

var unavailable = "Constructor for the requested class is not available, please refer to the API reference.";

// --- device --------------------------------------------------------------------

var dpi = cc.Device.getDPI();
assert.ok(dpi > 0 && dpi === Math.floor(dpi), "a whole number of dots per inch: " + dpi);
assert.equal(cc.Device.getDPI(), dpi);
[1, 0, "", null, "on"].forEach(function (value) {
    assert.equal(cc.Device.setKeepScreenOn(value), undefined);
});
assert.equal(cc.Device.setAccelerometerInterval(1 / 30), undefined);
cc.Device.setAccelerometerEnabled(true);
cc.Device.setAccelerometerEnabled(false);
assert.throws(function () { cc.Device.getDPI(1); }, "js_calyx_Device_getDPI : wrong number of arguments");
assert.throws(function () { cc.Device.setAccelerometerEnabled(); },
              "js_calyx_Device_setAccelerometerEnabled : wrong number of arguments");
assert.throws(function () { new cc.Device(); }, unavailable);

// --- application ---------------------------------------------------------------

var app = cc.Application.getInstance();
assert.ok(app instanceof cc.Application, "the player's application has the Application prototype");
assert.equal(cc.Application.getInstance(), app);
var platform = app.getTargetPlatform();
assert.ok(platform === 4 || platform === 5, "phone or pad: " + platform);
var language = app.getCurrentLanguage();
assert.ok(language >= 0 && language <= 14 && language === Math.floor(language), "a language number: " + language);
// A number becomes its text, which names no scheme: nothing is opened.
assert.equal(app.openURL(5), false);
assert.equal(app.openURL("no scheme here"), false);
assert.throws(function () { app.openURL(); },
              "js_calyx_Application_openURL : wrong number of arguments: 0, was expecting 1");
assert.throws(function () { cc.Application.prototype.getTargetPlatform.call({}); },
              "js_calyx_Application_getTargetPlatform : Invalid Native Object");

// --- property-list parser --------------------------------------------------------

var parser = cc.PlistParser.getInstance();
assert.ok(parser instanceof cc.PlistParser);
assert.equal(parser.init("UTF-8"), true);
assert.throws(function () { cc.PlistParser.prototype.init.call(cc.PlistParser.prototype, "UTF-8"); },
              "js_calyx_SAXParser_init : Invalid Native Object");

// A list this suite writes, read back as text.
var files = cc.FileUtils.getInstance();
var path = files.getWritablePath() + "device-suite.plist";
var written = { name: 'a "quoted" \\ name', level: 3, speed: 2.5, tags: ["x", "y"], nested: { deep: { v: 1 } } };
assert.ok(files.writeToFile(written, path), "the list is written");
var read = parser.parse(files.getStringFromFile(path));
assert.equal(read.name, written.name);
assert.equal(read.level, 3);
assert.equal(read.speed, 2.5);
assert.equal(read.tags.join(), "x,y");
assert.equal(read.nested.deep.v, 1);

// Hostile lists answer null, or what they hold, and leave the parser working.
var deep = "";
for (var i = 0; i < 400; ++i)
    deep = "<array>" + deep + "</array>";
[
    ["", "null"],
    ["<plist><dict><key>a</key></dict></plist>", "null"],         // a key without its value
    ["<plist><dict><string>v</string></dict></plist>", "null"],    // a value without its key
    ["<plist><array><string>a</string>", "null"],                  // cut short
    ["<plist>" + deep + "</plist>", "null"],                       // nested beyond the parser's depth
    ["<plist><array><string>a</string><blob/><string>b</string></array></plist>", "null"],
    // Entities a document declares are not expanded.
    ["<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><plist><string>&b;</string></plist>",
     '"&b;"'],
    ["<plist><string>a\u0000b</string></plist>", "null"]
].forEach(function (c, index) {
    assert.equal(JSON.stringify(parser.parse(c[0])), c[1], "hostile list " + index);
});
assert.equal(JSON.stringify(parser.parse("<plist><dict><key>k</key><true/></dict></plist>")), '{"k":true}');

assert.frames(2, null, function () {
    assert.equal(cc.Application.getInstance(), app);
    assert.done();
});
