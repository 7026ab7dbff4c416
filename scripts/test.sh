#!/usr/bin/env bash
# Builds COLWEAVE with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
ctest --test-dir "${COLWEAVE_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
