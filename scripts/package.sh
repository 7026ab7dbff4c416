#!/usr/bin/env bash
# Builds the Debian package, configured for /usr, into build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
COLWEAVE_BUILD_DIR=build-package bash scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCOLWEAVE_TESTS=OFF
(cd build-package && cpack >/dev/null)
ls build-package/colweave_*.deb
