// The Calyx demo game. Until the engine's classes are exposed to scripts the
// director shows its empty running scene.
var demo = { started: true };
