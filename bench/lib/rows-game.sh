# Sourced by the benchmarks whose small games report values as lines: their
# command line, a game folder whose main.js reports through show(name,
# value), and a headless run of it measured from outside. The caller sets
# root and work (a temporary folder) and sources outside.sh first.

# rows_options DEFAULTS [BUILD_DIR] [CASE...]: sets build, player (PLAYER
# overrides it) and cases (DEFAULTS, a list separated by blanks, when the
# command line names none), and the environment of a headless run.
rows_options() {
  local defaults=$1
  shift
  build=${1:-$root/build}
  shift || true
  cases=("$@")
  [ ${#cases[@]} -gt 0 ] || read -r -a cases <<<"$defaults"
  player=${PLAYER:-$build/src/app/calyx-player}
  export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
}

# rows_game NAME: makes $work/NAME a game folder with the demo's scripts and a
# main.js of show(name, value), which logs "ROW name: " and the value as JSON
# (null when null; cut around its middle past 60 characters; a string's
# length after it), followed by the standard input.
rows_game() {
  local dir=$work/$1
  rm -rf "$dir"
  demo_game "$dir"
  cat >"$dir/main.js" <<'JS'
function show(name, value) {
    var text = value === null || value === undefined ? String(value) : JSON.stringify(value);
    if (text.length > 60)
        text = text.slice(0, 24) + "..." + text.slice(-24);
    cc.log("ROW " + name + ": " + text + (typeof value === "string" ? " (" + value.length + " chars)" : ""));
}
JS
  cat >>"$dir/main.js"
}

# run_rows NAME FRAMES: runs the game $work/NAME headless for at most FRAMES
# frames on the writable path $work/NAME.w, prints its ROW lines and its
# wall time, CPU time, peak resident memory and exit status.
run_rows() {
  local cpu
  timed_run "$work/$1.out" "$work/$1.time" "$player" "$work/$1" --headless --frames "$2" --size 320x240 \
    --writable-path "$work/$1.w"
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.1f", s }' "$work/$1.time")
  sed -n 's/^calyx: ROW //p' "$work/$1.out" | sed "s/^/  /"
  echo "  [wall ${wall}, cpu ${cpu} s, peak ${peak} KiB, exit $(sed -n 's/.*Exit status: //p' "$work/$1.time")]"
}
