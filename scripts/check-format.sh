#!/usr/bin/env bash
# Fails when a C or C++ file the repository tracks is not in the form
# .clang-format gives it, and names each such file. Run `clang-format -i` on
# the files named (or `git clang-format` on a change) to mend them.
set -euo pipefail
cd "$(dirname "$0")/.."

# The check pins the formatter's version: another version lays some lines out
# differently.
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
    echo "check-format: $formatter is not installed (scripts/deps.sh installs it)" >&2
    exit 1
fi

# Files are checked in batches across the cores; --dry-run --Werror names each
# file that would change and fails its batch.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' \
    | xargs -0 -r -n 40 -P "$(nproc)" "$formatter" --dry-run --Werror --ferror-limit=1 2>"$log"; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    exit 1
fi
echo "check-format: every tracked C and C++ file is formatted"
