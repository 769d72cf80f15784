#!/usr/bin/env bash
# Keeps the architecture honest: each layer uses only what sits beneath it.
#  - SDL only in the platform layer; GL calls only in rendering, the platform's
#    GL surface, the self-drawing nodes and the script "gl" natives; SpiderMonkey only in script code.
#  - An engine module includes only modules of its own tier or of a tier listed
#    before it in TIERS. The frame's modules (the director, its GL view and
#    files, the node tree, the renderer and the actions the nodes run) own and
#    call each other, so they form one tier.
set -uo pipefail
cd "$(dirname "$0")/.."

TIERS=("base" "math" "platform core rendering scene actions physics" "audio" "text menus tilemaps particles"
       "widgets controls" "network storage hot-update" "ccb-reader")
fail=0
complain() { echo "layers: $*"; fail=1; }

scan() {  # scan PATTERN ALLOWED_PREFIX_REGEX WHAT
  local hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "$1" src 2>/dev/null | grep -vE "^($2)" || true)
  [ -z "$hits" ] || complain "$3 outside its layer:"$'\n'"$hits"
}
scan '\bSDL_[A-Za-z]+' 'src/engine/platform/' 'SDL call'
# Self-drawing nodes (draw node, colour layers, and later clipping, render
# texture, progress timer) issue GL from their custom commands' draw step.
scan '(^|[^.>A-Za-z0-9_])gl[A-Z][A-Za-z0-9]*\s*\(' 'src/engine/platform/|src/engine/rendering/|src/engine/scene/|src/script/manual/' 'GL call'
scan '\bJS_[A-Za-z]+' 'src/script/|src/common/|src/plugins/' 'SpiderMonkey call'

rank() {
  local i m
  for i in "${!TIERS[@]}"; do
    for m in ${TIERS[$i]}; do [ "$m" = "$1" ] && { echo "$i"; return; }; done
  done
  echo -1
}
for dir in src/engine/*/; do
  mod=$(basename "$dir"); r=$(rank "$mod")
  [ "$r" -ge 0 ] || { complain "module $mod is missing from TIERS in $0"; continue; }
  while IFS= read -r line; do
    inc=$(sed -E 's|.*#include "engine/([^/]+)/.*|\1|' <<<"${line#*:*:}")
    ir=$(rank "$inc")
    [ "$ir" -le "$r" ] || complain "$mod reaches up to $inc: $line"
  done < <(grep -rnE '#include "engine/[^/]+/' "$dir" || true)
  upward=$(grep -rnE '#include "(script|app|common|plugins)/' "$dir" || true)
  [ -z "$upward" ] || complain "engine code includes code above the engine:"$'\n'"$upward"
done

[ $fail = 0 ] && echo "layers: ok"
exit $fail
