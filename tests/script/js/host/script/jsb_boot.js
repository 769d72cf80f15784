require("script/assert.js");
globalThis.startOrder = ["boot"];
