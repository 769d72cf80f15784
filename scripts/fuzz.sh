#!/usr/bin/env bash
# Runs a libFuzzer campaign on one fuzz target for SECONDS seconds.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is one of: image plist sax bmfont config inflate zip tmx particles tga ccbi socketio
# (fuzz/CMakeLists.txt).
# Builds the engine and the target with clang, libFuzzer, ASan and UBSan in
# build-fuzz/. The seeds in fuzz/corpus/TARGET are read, never written: new
# inputs go to build-fuzz/corpus/TARGET, crashes to build-fuzz/artifacts/TARGET/.
# A crash becomes a seed (copy it into fuzz/corpus/TARGET) once it is fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -d "fuzz/corpus/$target" ]; then
  echo "fuzz: no target named $target (see fuzz/corpus/)" >&2
  exit 2
fi

scripts/deps.sh
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALYX_FUZZ=ON \
    -DCALYX_BUILD_TESTS=OFF -DCALYX_BUILD_BENCH=OFF >/dev/null
fi
# Campaigns may start side by side (one per target): one build at a time.
flock build-fuzz/.build-lock cmake --build build-fuzz --target "fuzz_$target" -j "${FUZZ_BUILD_JOBS:-4}"

work="build-fuzz/corpus/$target"
artifacts="build-fuzz/artifacts/$target/"
mkdir -p "$work" "$artifacts"
# Engine log lines go to standard output: closed, so the fuzzer's own report
# on standard error stays readable.
status=0
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$@" "$work" "fuzz/corpus/$target" || status=$?
if compgen -G "$artifacts*" >/dev/null; then
  echo "fuzz: findings in $artifacts:"
  ls -l "$artifacts"
fi
exit $status
