// frames: 2
// The run-time inventory of the script API: every native the host registered
// (global natives, namespace functions, class constructors, static and
// prototype natives, property accessors), found by the binding sweep's
// discovery, one log line each:
//     apidoc-inventory {"path": "cc.Node.prototype.setPosition", "kind": "proto", "length": 1}
// tools/bindgen/apicheck.py compares these lines with the API reference's
// model. Nothing is called.
require("script/assert.js");
require("script/sweep.js");

(function () {
"use strict";

var registry = sweep.discover();

// A class no namespace names (one whose script name a later class took
// over) is met only as a parent: it is named after its nearest named
// subclass.
function classPath(cls) {
    if (cls.name.charAt(0) !== "?")
        return cls.name;
    var child = registry.classes.filter(function (other) { return other.parent === cls; })[0];
    return child ? "(parent of " + classPath(child) + ")" : cls.name.replace(/#\d+$/, "");
}

var lines = registry.natives.map(function (native) {
    var path = native.name;
    if (native.cls) {
        var own = native.cls.name;
        if (path.indexOf(own) === 0)
            path = classPath(native.cls) + path.slice(own.length);
    }
    return JSON.stringify({ path: path, kind: native.kind, length: native.fn.length });
});
// Natives that live on the one object a maker answers, not on a class.
var MADE = {
    "cc.PlistParser.getInstance()": function () { return cc.PlistParser.getInstance(); }
};
Object.keys(MADE).sort().forEach(function (path) {
    var object = MADE[path]();
    Object.getOwnPropertyNames(object).sort().forEach(function (name) {
        var fn = Object.getOwnPropertyDescriptor(object, name).value;
        if (typeof fn === "function")
            lines.push(JSON.stringify({ path: path + "." + name, kind: "static", length: fn.length }));
    });
});
lines.sort();
lines.forEach(function (line) { console.log("apidoc-inventory " + line); });
console.log("apidoc-inventory-end " + lines.length);
assert.done();
})();
