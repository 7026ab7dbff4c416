#!/usr/bin/env bash
# Static checks: the code is formatted by .clang-format, and clang-tidy
# (with .clang-tidy) and cppcheck find nothing in src/. Needs a configured
# build/ for its compile commands (scripts/build.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
COLWEAVE_WITH_CHECKS=1 bash scripts/setup.sh
[ -f build/compile_commands.json ] || bash scripts/build.sh

mapfile -t sources < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'fuzz/*.cc')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: clean"

git ls-files 'src/*.cc' | xargs -P "$(nproc)" -n 2 clang-tidy -p build --quiet 2>&1 |
  grep -E "(error|warning):" && { echo "clang-tidy: findings above"; exit 1; }
echo "clang-tidy: clean"

cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
  --quiet --std=c++20 -I src src
echo "cppcheck: clean"
