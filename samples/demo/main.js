// The Calyx demo game. Until the engine's classes are exposed to scripts it
// only says hello; the director shows its empty running scene.
log("Calyx demo: main.js started");
