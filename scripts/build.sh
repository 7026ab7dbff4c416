#!/usr/bin/env bash
# Configures and builds into build/ (or $COLWEAVE_BUILD_DIR) with warnings
# as errors: everything, or only the targets $COLWEAVE_TARGETS names. Extra
# arguments go to cmake (a later -D wins over an earlier one). A successful
# build is quiet; a failed one shows what cmake or the compiler said, and
# the whole log stays in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
dir=${COLWEAVE_BUILD_DIR:-build}
mkdir -p "$dir"
log=$dir/build.log
if ! { cmake -S . -B "$dir" -G Ninja -DCOLWEAVE_WERROR=ON "$@" &&
       ninja -C "$dir" ${COLWEAVE_TARGETS:-}; } >"$log" 2>&1; then
  echo "build.sh: the build in $dir failed; the end of $log:" >&2
  tail -n 80 "$log" >&2
  exit 1
fi
