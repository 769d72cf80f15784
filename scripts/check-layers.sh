#!/usr/bin/env bash
# Keeps the architecture honest: each layer uses only what sits beneath it.
#  - SDL, Xlib and XCB only in the platform layer; GL calls only in
#    rendering, the platform's GL surface, the self-drawing nodes, the grids
#    and the script "gl" natives;
#    SpiderMonkey (its calls, types and headers) only in src/script: the
#    common library and the plug-ins reach scripts through hooks their script
#    modules install, and include nothing of script/ or app/.
#  - An engine module includes only modules of its own tier or of a tier listed
#    before it in TIERS. The platform's Linux services (files, property lists,
#    the text rasteriser, the GL context host, clocks, the sound session, the
#    device profile) sit beneath all of them. The frame's modules (the
#    director and its GL view, the node tree, the renderer and the actions the
#    nodes run) own and call each other, so they form one tier.
#  - In the script tier the host includes nothing of the natives, and the
#    hand-written natives nothing of the generated ones or of the libraries'
#    script modules (plugin, qil).
set -uo pipefail
cd "$(dirname "$0")/.."

TIERS=("base" "math" "platform" "core rendering scene actions physics" "audio" "text menus tilemaps particles"
       "widgets controls" "network storage hot-update" "ccb-reader")
fail=0
complain() { echo "layers: $*"; fail=1; }

scan() {  # scan PATTERN ALLOWED_PREFIX_REGEX WHAT
  local hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "$1" src 2>/dev/null | grep -vE "^($2)" || true)
  [ -z "$hits" ] || complain "$3 outside its layer:"$'\n'"$hits"
}
scan '\bSDL_[A-Za-z]+' 'src/engine/platform/' 'SDL call'
scan '#include <(X11/|xcb/)' 'src/engine/platform/' 'X11 header'
# Self-drawing nodes (draw node, colour layers, clipping node, render texture,
# progress timer, motion streak) issue GL from their custom commands' draw step; the
# grids capture into their own framebuffer and draw their meshes themselves;
# the quad particle system keeps its own vertex buffers and VAO.
scan '(^|[^.>A-Za-z0-9_])gl[A-Z][A-Za-z0-9]*\s*\(' 'src/engine/platform/|src/engine/rendering/|src/engine/scene/|src/script/manual/|src/engine/actions/Grabber\.cpp:|src/engine/actions/Grid\.cpp:|src/engine/particles/ParticleSystemQuad\.cpp:' 'GL call'
scan '\bJS_[A-Za-z]+|\bJS::|\bJSContext\b' 'src/script/' 'SpiderMonkey call'
scan '#include <((jsapi|jsfriendapi|js-config)\.h|js/|mozilla/)' 'src/script/' 'SpiderMonkey header'

# One pass over every engine include: a module may include its own tier and the
# tiers before it.
tiers=$(printf '%s\n' "${TIERS[@]}")
for dir in src/engine/*/; do
  mod=$(basename "$dir")
  grep -qxE "(.* )?$mod( .*)?" <<<"$tiers" || complain "module $mod is missing from TIERS in $0"
done
upward_includes=$(grep -rnE '#include "engine/[^/]+/' src/engine | awk -v tiers="$tiers" '
  BEGIN { n = split(tiers, rows, "\n"); for (i = 1; i <= n; i++) { m = split(rows[i], mods, " "); for (j = 1; j <= m; j++) rank[mods[j]] = i } }
  {
    split($0, path, "/"); mod = path[3]
    inc = $0; sub(/.*#include "engine\//, "", inc); sub(/\/.*/, "", inc)
    if ((mod in rank) && (inc in rank) && rank[inc] > rank[mod]) print mod " reaches up to " inc ": " $0
  }')
[ -z "$upward_includes" ] || complain "$upward_includes"
upward=$(grep -rnE '#include "(script|app|common|plugins)/' src/engine || true)
[ -z "$upward" ] || complain "engine code includes code above the engine:"$'\n'"$upward"
beneath_script=$(grep -rnE '#include "(script|app)/' src/common src/plugins || true)
[ -z "$beneath_script" ] || complain "the common library or the plug-ins include script or app code:"$'\n'"$beneath_script"

# The script tier: the host knows nothing of the natives written on it, the
# hand-written natives nothing of the generated ones or of the libraries'
# script modules.
script_up=$( { grep -rnE '#include "script/(manual|generated|plugin|qil)/' src/script/host
               grep -rnE '#include "script/(generated|plugin|qil)/' src/script/manual; } || true)
[ -z "$script_up" ] || complain "the script tier reaches up:"$'\n'"$script_up"

[ $fail = 0 ] && echo "layers: ok"
exit $fail
