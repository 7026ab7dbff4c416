#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and has lintian check
# it, pedantic tags included: any error or warning fails, unless an
# override in packaging/ justifies it. Exit 77 (a skip) without lintian.
#   lintian_test.sh SOURCE_DIR
set -euo pipefail
source=$1
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

COLWEAVE_BUILD_DIR=$work/package-build bash "$source/scripts/package.sh" >/dev/null
deb=$(ls "$work"/package-build/colweave_*.deb)
status=0
report=$(lintian --pedantic --fail-on error,warning "$deb" 2>&1) || status=$?
grep -v "running with root privileges" <<<"$report" || true
[ $status -eq 0 ] || { echo "lintian: errors or warnings above"; exit 1; }
echo "lintian: no error or warning in $(basename "$deb")"
