#!/usr/bin/env bash
# Builds COLWEAVE and its tests with warnings as errors and runs every test.
# Extra arguments go to cmake; CXX chooses the compiler of a new build
# folder (CXX=clang++ COLWEAVE_BUILD_DIR=build-clang scripts/test.sh).
# A run that passes says so in a few lines; one that fails shows the whole
# log, which stays in the build folder (test.log) either way.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build.sh -DCOLWEAVE_TESTS=ON "$@"
dir=${COLWEAVE_BUILD_DIR:-build}
log=$dir/test.log
if ! ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" >"$log" 2>&1; then
  cat "$log"
  echo "test.sh: tests failed in $dir; the log above is $log" >&2
  exit 1
fi
# The count, the time per label, and each test that was skipped.
grep -E '^[0-9]+% tests passed|^(unit|e2e|install) +=' "$log" || true
if grep -q 'The following tests did not run' "$log"; then
  echo "skipped:"
  sed -n '/The following tests did not run/,/^$/p' "$log" | grep -E '^\s+[0-9]+ - ' |
    sed -E 's/^\s+[0-9]+ - /  /; s/ +# GetParam.*//; s/ \(Skipped\)$//'
fi
