#!/bin/sh
# Starts the meadow's server on 127.0.0.1:8642 (or the port given with
# --port N); stop it with Ctrl-C. Then run the game:
#   build/src/app/calyx-player samples/meadow
exec python3 "$(dirname "$0")/meadow_server.py" "$@"
