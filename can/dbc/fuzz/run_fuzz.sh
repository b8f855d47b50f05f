#!/usr/bin/env bash
# Runs the Netlex fuzzer for a bounded time, seeded with the DBC corpus when
# it is there. Fails on any crash, hang (10 s per input) or sanitizer report;
# the input that did it is left in <work>/artifacts.
#   run_fuzz.sh <fuzzer> <seed folder> <work folder> [seconds]
set -euo pipefail
fuzzer=$1
seeds=$2
work=$3
seconds=${4:-60}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
folders=("$work/corpus")
if [[ -d "$seeds" ]]; then
  folders+=("$seeds")
else
  echo "run_fuzz: no seed corpus at $seeds; fuzzing from an empty corpus"
fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "${folders[@]}"
