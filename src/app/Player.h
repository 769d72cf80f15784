#pragma once

#include <cstdint>
#include <string>

#include "app/PlayerOptions.h"

namespace calyx::app {

// Exit codes of calyx-player.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // no GL ES 2.0 context, a script failed, screenshot not saved
constexpr int kExitUsage = 2; // bad command line, missing game folder, unusable writable path
constexpr int kExitWindowLost = 3; // the window or the connection to its display was lost
constexpr int kExitSignal = 128; // plus the number of the signal that stopped the run

// The name a game folder goes by: "init_cfg"."name" of its "config.json"
// when that is a non-empty string, else the folder's own name; made safe to
// use as one folder name (no '/', no control characters, never "." or "..").
std::string gameName(const std::string& gameDir);

// Runs the game folder as `options` say; answers the process exit code.
// `defaultGameDir` stands in for a missing GAME_DIR. Messages for the user go
// to standard error, each starting with "calyx-player: ".
int runPlayer(const PlayerOptions& options, const std::string& defaultGameDir);

} // namespace calyx::app
