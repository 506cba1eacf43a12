#!/bin/bash
# Builds the Debian package: a release build of the two programs alone in
# build/package, then CPack's DEB generator. Prints the package's path
# (build/package/kestrom_<version>_<arch>.deb). Install it with
#   sudo apt-get install ./build/package/kestrom_*.deb
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_TESTS=OFF -DKESTROM_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr "${LAUNCHER[@]}"
cmake --build build/package -j "$JOBS"
(cd build/package && cpack -G DEB >/dev/null)
ls "$PWD"/build/package/kestrom_*.deb
