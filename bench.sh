#!/bin/bash
# Builds the release build and runs every benchmark in bench/.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_TESTS=OFF -DKESTROM_BENCH=ON
cmake --build build/release -j "$JOBS"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for b in build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && [[ "$(basename "$b")" != *"$1"* ]]; then continue; fi
  echo "== $(basename "$b")"
  "$b"
done
