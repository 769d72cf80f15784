/*
 * Parses the command line, prints the usage text for --help, and otherwise runs the player with
 * the bundled demo folder as its default game.
 */
#include "app/Player.h"
#include "app/PlayerOptions.h"

#include <cstdio>
#include <string>

#ifndef CALYX_DEMO_DIR
#define CALYX_DEMO_DIR "samples/demo"
#endif

int main(int argc, char** argv)
{
    calyx::app::PlayerOptions options;
    std::string error;
    // A bad command line exits with the usage status before the player starts.
    if (!calyx::app::parsePlayerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "calyx-player: %s\nTry 'calyx-player --help'.\n", error.c_str());
        return calyx::app::kExitUsage;
    }
    if (options.help) {
        std::fputs(calyx::app::playerUsage(), stdout);
        return calyx::app::kExitOk;
    }
    return calyx::app::runPlayer(options, CALYX_DEMO_DIR);
}
