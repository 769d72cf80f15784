// The Calyx demo's boot script: runs before "main.js" and prepares the
// script-side helpers the game relies on. The engine's classes ("cc") join as
// their bindings arrive.
var cc = cc || {};
