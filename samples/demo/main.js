// The Calyx demo game.
//
// Scripts run once the script host arrives; until then calyx-player opens the
// game's surface, clears each frame and presents it, and this file is not read.
