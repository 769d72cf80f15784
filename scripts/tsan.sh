#!/usr/bin/env bash
# Builds the network and storage tests with ThreadSanitizer (build-tsan/) and
# runs them; any race, lock-order inversion or thread leak fails the run.
#   scripts/tsan.sh [gtest arguments...]
# Only these two binaries: the script engine and Mesa are not instrumented.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${TSAN_JOBS:-$(nproc)}
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target calyx_network_tests calyx_storage_tests

# halt_on_error: the first report fails the binary; exitcode makes a report
# fail it even when every test passed.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

# Kernels with a wide address randomization give ThreadSanitizer a layout it
# cannot map ("unexpected memory mapping"): the binary then runs again with
# randomization off for it alone.
run() {
  local log rc
  log=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ] && grep -q "unexpected memory mapping" "$log"; then
    echo "== again without address randomization"
    setarch "$(uname -m)" -R "$@"
    rc=$?
  fi
  set -e
  rm -f "$log"
  return "$rc"
}

status=0
for binary in build-tsan/tests/engine/network/calyx_network_tests build-tsan/tests/engine/storage/calyx_storage_tests; do
  echo "== $(basename "$binary") under ThreadSanitizer"
  run "$binary" "$@" || status=$?
done
exit $status
