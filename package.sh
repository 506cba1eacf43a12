#!/bin/bash
# Builds the Debian package: a release build of the two programs alone in
# build/package, then CPack's DEB generator. Prints the package's path
# (build/package/kestrom_<version>_<arch>.deb). Install it with
#   sudo apt-get install ./build/package/kestrom_*.deb
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
. ./cmake/ccache.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_TESTS=OFF -DKESTROM_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr "${LAUNCHER[@]}"
cmake --build build/package -j "$JOBS"
(cd build/package && cpack -G DEB >/dev/null)
ls "$PWD"/build/package/kestrom_*.deb
