#!/usr/bin/env bash
# Installs what is missing, builds Calyx, and runs every test: first the plain
# build, then the engine tests again under AddressSanitizer and UBSan, and the
# network and storage tests under ThreadSanitizer (scripts/tsan.sh).
#   scripts/test.sh [--no-sanitize] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=1
if [ "${1:-}" = "--no-sanitize" ]; then sanitize=0; shift; fi

scripts/deps.sh

jobs=$(nproc)
export LIBGL_ALWAYS_SOFTWARE=1
# The software GL driver draws on as many threads of its own as there are
# cores. Tests draw small frames and already run side by side, one process a
# core: a drawing thread each costs less CPU and no wall time.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

status=0
if [ "$sanitize" = 1 ]; then
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j "$jobs"
  # The sanitizers' options are the test preset's (CMakePresets.json): the
  # leak checker there leaves dynamic thread-local blocks to the heap graph
  # (tests/sanitizer tells why).
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ctest --preset sanitize -j "$jobs" "$@" || status=$?
  # The threaded code (network and storage) once more under ThreadSanitizer.
  TSAN_JOBS=$jobs scripts/tsan.sh || status=$?
fi

echo "== tests"
ctest --preset default -j "$jobs" "$@" || status=$?
exit $status
