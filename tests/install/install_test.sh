#!/usr/bin/env bash
# Installs the tested build into a temporary prefix, and builds the Debian
# package with scripts/package.sh; runs each installed colweave on the demo
# job and checks that its help and manual page name COLWEAVE.DOC where it
# was put.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "$*"; exit 1; }

# The tree under `root` is an install whose prefix is `prefix` inside it
# (the package's /usr is unpacked under a folder of its own).
check_installed() {
  local root=$1 prefix=$2
  local doc=$prefix/share/doc/colweave
  [ -f "$root/share/man/man1/colweave.1.gz" ] || fail "no manual page in $root"
  for file in COLWEAVE.DOC copyright changelog.gz examples/demo.ctl; do
    [ -f "$root/share/doc/colweave/$file" ] || fail "no $file in $root"
  done
  [ -f "$root/share/bash-completion/completions/colweave" ] ||
    fail "no bash completion in $root"
  local demo=$work/demo-$RANDOM
  mkdir -p "$demo"
  cp "$root"/share/doc/colweave/examples/* "$demo"/
  (cd "$demo" && "$root/bin/colweave" DEMO.CTL staff.txt >console.txt) ||
    fail "the installed program failed on the demo: $(cat "$demo/console.txt")"
  grep -q "Done.  6  lines in output file." "$demo/console.txt" ||
    fail "the installed program did not finish the demo: $(cat "$demo/console.txt")"
  [ "$(head -c 46 "$demo/staff.txt")" = "Lovelace     Ada         Analysis     555-0101" ] ||
    fail "wrong output from the installed program"
  [[ $("$root/bin/colweave" --version) =~ ^colweave\ [0-9] ]] || fail "no --version"
  # The help names the documentation where this tree has it; the manual
  # page where the prefix has it.
  grep -qxF "The whole format and every message: $root/share/doc/colweave/COLWEAVE.DOC" \
    <<<"$("$root/bin/colweave" --help)" || fail "--help names another place than $root"
  zcat "$root/share/man/man1/colweave.1.gz" | grep -qxF ".I $doc/COLWEAVE.DOC" ||
    fail "the manual page names another place than $doc"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix" "$work/prefix"
echo "cmake --install --prefix: ok"

COLWEAVE_BUILD_DIR=$work/package-build bash "$source/scripts/package.sh" >/dev/null
deb=$(ls "$work"/package-build/colweave_*.deb)
info=$(dpkg-deb --info "$deb")
for field in "Package: colweave" "Section: utils" "Depends: libc6"; do
  grep -qF "$field" <<<"$info" || fail "no '$field' in the package"
done
dpkg-deb -x "$deb" "$work/unpacked"
check_installed "$work/unpacked/usr" /usr
! readelf -S "$work/unpacked/usr/bin/colweave" | grep -qF .symtab ||
  fail "the packaged program is not stripped"
echo "$(basename "$deb"): ok"

