#!/bin/bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; builds the release
# programs and checks what they install and package; then, with clang,
# builds the fuzz targets and runs each for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
JOBS=${JOBS:-$(nproc)}
# Each step says how long it took, so a slow one shows in CI's log.
start=$SECONDS
step() { echo "test.sh: $1 done after $((SECONDS - start)) s"; }
. ./cmake/ccache.sh

# Line tables are enough for the sanitizers' reports, and they keep the
# objects and the links of the test build small.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROM_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
      -DKESTROM_TESTS=ON -DKESTROM_BENCH=ON "${LAUNCHER[@]}"
cmake --build build/test -j "$JOBS"
step "test build"
export QT_QPA_PLATFORM=offscreen
status=0
# Most tests wait on a paced serial line, a timer or a program they
# started, not on the processor: several run to a core, and the release
# and fuzz builds go on beside them.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 4))}
(cd build/test && ctest --output-on-failure -j "$TEST_JOBS" --timeout 900) > build/test/ctest.log 2>&1 &
tests=$!
trap 'kill $tests 2>/dev/null || true' EXIT

# What a user installs: the release build of the two programs alone (as
# ./package.sh makes it), installed into a temporary folder and packaged,
# each checked and run.
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_TESTS=OFF -DKESTROM_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr "${LAUNCHER[@]}"
cmake --build build/package -j "$JOBS"
fuzz=0
if command -v clang++ >/dev/null 2>&1 && [ "${KESTROM_SKIP_FUZZ:-0}" != 1 ]; then
  fuzz=1
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROM_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1" \
        -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only" "${LAUNCHER[@]}"
  cmake --build build/fuzz -j "$JOBS" --target fuzz_all
fi
step "release and fuzz builds"

wait $tests || status=$?
trap - EXIT
cat build/test/ctest.log
step "tests"

./dist/check-install.sh build/package || status=$?
step "install and package check"

if [ $fuzz = 1 ]; then
  (cd build/fuzz && ctest --output-on-failure -j "$JOBS" -L fuzz) || status=$?
  step "fuzz targets"
fi
exit $status
