#!/bin/sh
# Makes sure the Socket.IO test server's package (socket.io of the 0.9 series,
# protocol 1) is installed in a cache folder outside the tree, installing it
# once with npm when it is missing. Prints the node_modules folder and exits
# 0 when the package is there; exits 1 with the reason on stderr otherwise
# (no node or npm, or npm could not install it, for example offline).
set -u
cache="${XDG_CACHE_HOME:-$HOME/.cache}/calyx-test-node"
modules="$cache/node_modules"
if [ ! -f "$modules/socket.io/package.json" ]; then
    command -v node >/dev/null 2>&1 || { echo "sio: node is not installed" >&2; exit 1; }
    command -v npm >/dev/null 2>&1 || { echo "sio: npm is not installed" >&2; exit 1; }
    mkdir -p "$cache" || exit 1
    # One install at a time when tests run in parallel.
    (
        command -v flock >/dev/null 2>&1 && flock 9
        if [ ! -f "$modules/socket.io/package.json" ]; then
            for version in 0.9.19 0.9.17 0.9.16; do
                npm install --prefix "$cache" --no-audit --no-fund --no-save --omit=optional --ignore-scripts \
                    "socket.io@$version" >"$cache/install.log" 2>&1 && break
            done
        fi
    ) 9>"$cache/.lock"
fi
if [ ! -f "$modules/socket.io/package.json" ]; then
    echo "sio: npm could not install socket.io 0.9 into $cache (see $cache/install.log)" >&2
    exit 1
fi
echo "$modules"
