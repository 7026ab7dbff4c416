#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when they are missing.
# As root it uses apt-get; otherwise it says what to run.
#   scripts/setup.sh [NEED...]
#     demo     build the program: cmake, ninja-build, g++ (the default)
#     test     the tests as well: GoogleTest, groff-base for the manual
#              page, dpkg-dev for the package the install test makes
#     package  the Debian package: dpkg-dev
#     lintian  lintian, which the install test runs when it is present
#     bench    the benchmarks: Google Benchmark, mawk, GNU time, valgrind
#              and strace
#     fuzz     the fuzz targets: clang and its sanitizer runtime
#     checks   the static checks: clang-format, clang-tidy, cppcheck
# A CXX naming clang++ adds clang to any need that compiles.
set -euo pipefail

needs=("$@")
[ ${#needs[@]} -gt 0 ] || needs=(demo)
want=()
for need in "${needs[@]}"; do
  case $need in
    demo) want+=(cmake ninja-build g++) ;;
    test) want+=(cmake ninja-build g++ libgtest-dev groff-base dpkg-dev) ;;
    package) want+=(cmake ninja-build g++ dpkg-dev) ;;
    lintian) want+=(lintian) ;;
    bench) want+=(cmake ninja-build g++ libbenchmark-dev mawk time valgrind strace) ;;
    fuzz) want+=(cmake ninja-build clang libclang-rt-14-dev) ;;
    checks) want+=(cmake ninja-build g++ clang-format clang-tidy cppcheck) ;;
    *) echo "setup.sh: unknown need '$need'" >&2; exit 2 ;;
  esac
done
[[ ${CXX:-} == *clang* ]] && want+=(clang)

missing=()
for pkg in $(printf '%s\n' "${want[@]}" | sort -u); do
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
