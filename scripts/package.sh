#!/usr/bin/env bash
# Builds the Debian package, configured for /usr, into build-package/: a
# dynamically linked program, as Debian policy asks, built without -Werror
# (a packager's newer compiler may warn where ours does not). Extra
# arguments go to cmake, -DCOLWEAVE_MAINTAINER="Name <address>" say.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
# Debian's hardening flags (stack protector, fortified calls, read-only
# relocations bound at start).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
dir=${COLWEAVE_BUILD_DIR:-build-package}
COLWEAVE_BUILD_DIR=$dir bash scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCOLWEAVE_TESTS=OFF \
  -DCOLWEAVE_STATIC=OFF -DCOLWEAVE_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" "$@"
# The package's folders are 0755 whatever the builder's umask: cpack makes
# its staging tree with the umask, and a package made under umask 077
# would otherwise ship folders that only root could enter.
(cd "$dir" && umask 022 && cpack) >"$dir/cpack.log" 2>&1 ||
  { echo "package.sh: cpack failed; the end of $dir/cpack.log:" >&2; tail -n 40 "$dir/cpack.log" >&2; exit 1; }
ls "$dir"/colweave_*.deb
