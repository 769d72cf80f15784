#!/usr/bin/env bash
# The WebSocket client against RFC 6455, case by case: a loopback peer
# (bench/lib/ws_rfc_peer.py) writes raw frames to a small headless game that
# echoes what it gets, and records what the client sent back: echoes, pongs,
# its close frame and how its TCP end came. Groups: framing, pings,
# reserved-bits, opcodes, fragments, utf8, size, close.
#   bench/ws-rfc.sh PLAYER [GROUP...]
# One line per case (pass/FAIL; for a failing one the script's handlers in
# the order they ran), then the counts per group. WS_RFC_LOG=FILE keeps the
# player's log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:?usage: bench/ws-rfc.sh PLAYER [GROUP...]}
shift
exec python3 "$root/bench/lib/ws_rfc_peer.py" "$player" "$root" "$@"
