// The Calyx demo. Tap anywhere and the hero hops there; each hop leaves a
// spark and counts on the score line. "Reset" sends the hero home.
require("script/demo.js");

cc.Director.getInstance().runWithScene(new DemoScene());
