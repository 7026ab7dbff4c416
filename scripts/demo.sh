#!/usr/bin/env bash
# Builds the program alone and runs the demo job of examples/ in a scratch
# folder, then shows the output file.
set -euo pipefail
cd "$(dirname "$0")/.."
COLWEAVE_TARGETS=colweave bash scripts/build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/* "$work"/
status=0
(cd "$work" && "$OLDPWD/build/colweave" DEMO.CTL staff.txt) || status=$?
echo
echo "----- staff.txt (exit status $status) -----"
cat "$work/staff.txt"
exit $status
