# Sourced by the WebSocket benchmarks that run a headless game against
# loopback servers of their own. The caller sets root. Sets work (a temporary
# folder, removed on exit, with the tests' certificates in $work/certs) and
# ends every server started with serve on exit.
source "$root/bench/lib/outside.sh"
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT
bash "$root/tests/support/http/make_certs.sh" "$work/certs"

# serve NAME COMMAND...: runs a loopback server, its output in $work/NAME.out,
# until its input (held open on a descriptor of this shell) closes or the
# benchmark ends.
serve() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 &
  pids+=($!)
  exec {fd}>"$work/$name.in"
}
