#!/usr/bin/env bash
# Installs into a temporary prefix and unpacks the .deb that CPack makes,
# then runs each installed colweave on the demo job and checks its files.
set -euo pipefail
build=$1
source=$2
prefix=$3   # the configured install prefix, which the package uses
docdir=$4   # where the program says COLWEAVE.DOC is
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_installed() {  # root of the installed tree, prefix inside it
  local root=$1
  [ -f "$root/share/man/man1/colweave.1.gz" ] || { echo "no manual page in $root"; exit 1; }
  [ -f "$root/share/doc/colweave/COLWEAVE.DOC" ] || { echo "no COLWEAVE.DOC in $root"; exit 1; }
  local demo=$work/demo-$RANDOM
  mkdir -p "$demo"
  cp "$source"/examples/* "$demo"/
  (cd "$demo" && "$root/bin/colweave" DEMO.CTL staff.txt >console.txt)
  grep -q "Done.  6  lines in output file." "$demo/console.txt" ||
    { echo "the installed program did not finish the demo"; cat "$demo/console.txt"; exit 1; }
  [ "$(head -c 46 "$demo/staff.txt")" = "Lovelace     Ada         Analysis     555-0101" ] ||
    { echo "wrong output from the installed program"; exit 1; }
  local version
  version=$("$root/bin/colweave" --version)
  [[ $version =~ ^colweave\ [0-9] ]] || { echo "no --version"; exit 1; }
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix"
echo "cmake --install: ok"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/colweave_*.deb)
info=$(dpkg-deb --info "$deb")
grep -q "Package: colweave" <<<"$info" || { echo "no package name"; exit 1; }
grep -q "Section: utils" <<<"$info" || { echo "no section"; exit 1; }
dpkg-deb -x "$deb" "$work/unpacked"
check_installed "$work/unpacked$prefix"
# The documentation --help names is where the package put it.
help=$("$work/unpacked$prefix/bin/colweave" --help)
grep -qF "every message: $docdir/COLWEAVE.DOC" <<<"$help" || { echo "--help names another place"; exit 1; }
[ -f "$work/unpacked$docdir/COLWEAVE.DOC" ] || { echo "no COLWEAVE.DOC at $docdir"; exit 1; }
echo "$(basename "$deb"): ok"
