#!/bin/bash
# run_fuzz.sh FUZZER SEED_DIR SCRATCH_DIR
# Runs one libFuzzer target for a short fixed time (KESTROM_FUZZ_SECONDS,
# default 15) with a time-out per input.
set -eu
fuzzer=$1; seeds=$2; scratch=$3
mkdir -p "$scratch"
args=("$scratch")
[ -d "$seeds" ] && args+=("$seeds")
exec "$fuzzer" -max_total_time="${KESTROM_FUZZ_SECONDS:-15}" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}"
