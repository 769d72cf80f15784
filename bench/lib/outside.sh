# Sourced by the benchmarks that measure the player from outside its process.

# timed_run OUT TIME COMMAND...: runs COMMAND under /usr/bin/time -v, its
# standard output into OUT and its standard error (the report's too) into
# TIME, whatever it exits with; sets peak (KiB) and wall (h:mm:ss or m:ss).
timed_run() {
  local out=$1 report=$2
  shift 2
  /usr/bin/time -v "$@" >"$out" 2>"$report" || true
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")
}

# wait_for_port FILE: waits up to 30 s for a loopback server to write
# "port N" into FILE; sets port, or ends the benchmark when none came.
wait_for_port() {
  port=""
  for _ in $(seq 300); do
    port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$1" | head -n 1)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "the loopback server did not start" >&2
  exit 1
}

# demo_game DIR: makes DIR a game folder with the demo's scripts (from $root,
# the repository), for the benchmark to write its own main.js into.
demo_game() {
  mkdir -p "$1/script"
  cp -r "$root/samples/demo/script/." "$1/script/"
}

# start_file_server FOLDER: serves FOLDER on loopback (bench/lib/file-server.py)
# until the benchmark ends; sets port and server_pid. Uses $work for its pipe.
start_file_server() {
  mkfifo "$work/server.in"
  python3 "$root/bench/lib/file-server.py" "$1" <"$work/server.in" >"$work/server.txt" 2>&1 &
  server_pid=$!
  exec 3>"$work/server.in"
  wait_for_port "$work/server.txt"
}
