#!/usr/bin/env bash
# Builds COLWEAVE and its tests with warnings as errors and runs every test.
# Extra arguments go to cmake; CXX chooses the compiler of a new build
# folder (CXX=clang++ COLWEAVE_BUILD_DIR=build-clang scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build.sh -DCOLWEAVE_TESTS=ON "$@"
ctest --test-dir "${COLWEAVE_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
