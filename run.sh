#!/bin/bash
# Installs what is missing, builds the release build and starts Kestrom.
# Without a gauge attached it runs against the simulated gauge, paced at its
# baud rate; ./run.sh --sim-unpaced lets the simulated gauge answer at full
# speed.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
# The compiler cache makes rebuilds short, also in another checkout of the
# same tree: paths inside the checkout are hashed relative to it.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_TESTS=OFF -DKESTROM_BENCH=ON "${LAUNCHER[@]}"
cmake --build build/release -j "$JOBS"
if [ -x build/release/kestrom ]; then
  exec ./tools/start-kestrom.sh build/release "$@"
else
  echo "Built everything; the program entry does not exist yet."
fi
