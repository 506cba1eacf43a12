#!/bin/bash
# Installs what is missing, builds the release build and starts Kestrom.
# Without a gauge attached it runs against the simulated gauge, paced at its
# baud rate; ./run.sh --sim-unpaced lets the simulated gauge answer at full
# speed.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
. ./cmake/ccache.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_TESTS=OFF -DKESTROM_BENCH=ON "${LAUNCHER[@]}"
cmake --build build/release -j "$JOBS"
if [ -x build/release/kestrom ]; then
  exec ./tools/start-kestrom.sh build/release "$@"
else
  echo "Built everything; the program entry does not exist yet."
fi
