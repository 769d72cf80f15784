#!/bin/sh
# Makes sure the Socket.IO test server's package (socket.io of the 0.9 series,
# protocol 1) is installed in a cache folder outside the tree, installing it
# once with npm when it is missing. Prints the node_modules folder and exits
# 0 when the package is there; exits 1 with the reason on stderr otherwise
# (no node or npm, or npm could not install it, for example offline).
#
# Any number of test runs on one machine may share the cache: the package is
# installed into a staging folder of its own and renamed into place only once
# npm has finished, so the installed folder either does not exist yet or is
# whole. Installs take a lock, and whoever gets it second finds the first's
# install done.
set -u
cache="${XDG_CACHE_HOME:-$HOME/.cache}/calyx-test-node"
home="$cache/socket.io-0.9"
modules="$home/node_modules"
if [ ! -f "$modules/socket.io/package.json" ]; then
    command -v node >/dev/null 2>&1 || { echo "sio: node is not installed" >&2; exit 1; }
    command -v npm >/dev/null 2>&1 || { echo "sio: npm is not installed" >&2; exit 1; }
    mkdir -p "$cache" || exit 1
    (
        command -v flock >/dev/null 2>&1 && flock 9
        if [ ! -f "$modules/socket.io/package.json" ]; then
            # A run killed while installing leaves its staging folder behind;
            # only the lock's holder installs, so every one left is stale.
            rm -rf "$cache"/staging.*
            staging=$(mktemp -d "$cache/staging.XXXXXX") || exit 1
            for version in 0.9.19 0.9.17 0.9.16; do
                npm install --prefix "$staging" --no-audit --no-fund --no-save --omit=optional --ignore-scripts \
                    "socket.io@$version" >"$cache/install.log" 2>&1 && break
            done
            if [ -f "$staging/node_modules/socket.io/package.json" ]; then
                # -T: never into a folder that a racing install (one without
                # flock) made meanwhile; that one is whole too.
                mv -T "$staging" "$home" 2>/dev/null || true
            fi
            rm -rf "$staging"
        fi
    ) 9>"$cache/.lock"
fi
if [ ! -f "$modules/socket.io/package.json" ]; then
    echo "sio: npm could not install socket.io 0.9 into $cache (see $cache/install.log)" >&2
    exit 1
fi
echo "$modules"
