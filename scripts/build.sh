#!/usr/bin/env bash
# Configures and builds into build/ (or $COLWEAVE_BUILD_DIR) with warnings
# as errors. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=${COLWEAVE_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCOLWEAVE_WERROR=ON "$@" >/dev/null
ninja -C "$dir" >/dev/null
