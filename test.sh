#!/bin/bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; then, with clang, builds
# the fuzz targets and runs each for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
# A compiler cache, when the machine has one, makes rebuilds short.
LAUNCHER=()
command -v ccache >/dev/null 2>&1 && LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROM_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS="-O1" -DKESTROM_TESTS=ON -DKESTROM_BENCH=ON "${LAUNCHER[@]}"
cmake --build build/test -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
status=0
(cd build/test && ctest --output-on-failure -j "$JOBS" --timeout 900) || status=$?

if command -v clang++ >/dev/null 2>&1 && [ "${KESTROM_SKIP_FUZZ:-0}" != 1 ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROM_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1 -g" "${LAUNCHER[@]}"
  cmake --build build/fuzz -j "$JOBS" --target fuzz_all
  (cd build/fuzz && ctest --output-on-failure -j "$JOBS" -L fuzz) || status=$?
fi
exit $status
