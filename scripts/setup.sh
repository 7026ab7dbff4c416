#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# As root it uses apt-get; otherwise it says what to run.
set -euo pipefail

want=(cmake ninja-build g++ libgtest-dev libbenchmark-dev groff)
[ "${COLWEAVE_WITH_CLANG:-0}" = 1 ] && want+=(clang libclang-rt-14-dev)
[ "${COLWEAVE_WITH_CHECKS:-0}" = 1 ] && want+=(clang-tidy cppcheck clang-format)
[ "${COLWEAVE_WITH_BENCH:-0}" = 1 ] && want+=(mawk time)

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
