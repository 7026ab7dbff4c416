#!/usr/bin/env bash
# Static checks: the code is formatted by .clang-format, and clang-tidy
# (with .clang-tidy) and cppcheck find nothing in src/. Needs a configured
# compile-command database; it configures one (no optimisation flags clang
# would not know) in $COLWEAVE_BUILD_DIR, or else in a folder of the
# temporary one named for this checkout, outside the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh checks
dir=${COLWEAVE_BUILD_DIR:-${TMPDIR:-/tmp}/colweave-check-$(id -u)-$(printf '%s' "$PWD" | cksum | cut -d' ' -f1)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

mapfile -t sources < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'fuzz/*.cc' 'fuzz/*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: clean"

findings=$(git ls-files 'src/*.cc' |
  xargs -P "$(nproc)" -n 2 clang-tidy -p "$dir" --quiet 2>&1 |
  grep -E "(error|warning):" || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy: findings above"
  exit 1
fi
echo "clang-tidy: clean"

cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
  --quiet --std=c++20 -I src src
echo "cppcheck: clean"
