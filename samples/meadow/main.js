// Meadow: catch the flowers falling into the meadow with the basket (drag or
// tap where it should go) and keep it away from the bouncing rocks. Three
// bumps end the game; the best score is kept between runs. With the
// meadow's server running (server/run.sh) the game plays the server's
// level of the day and posts its scores to the server's score board.
require("src/store.js");
require("src/sound.js");
require("src/net.js");
require("src/widgets.js");
require("src/play.js");
require("src/title.js");

Meadow.Net.fetchLevel();
Meadow.Sound.startMusic();
cc.Director.getInstance().runWithScene(Meadow.titleScene());
