#!/usr/bin/env bash
# Runs one Octave test script against the sarnic MEX file in a fresh board
# directory and registry of its own.
# usage: run_octave_tests.sh <octave-cli> <lib dir> <script.m>
set -euo pipefail
octave=$1
libdir=$2
script=$3
if ! command -v "$octave" > /dev/null; then
  echo "$(basename "$script"): $octave is not installed (scripts/install-deps installs it)" >&2
  exit 1
fi
work=$(mktemp -d /tmp/sarnic_octave.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVANT_BOARDS="$work/boards"
export KORVANT_REGISTRY="$work/registry"
export SARNIC_TEST_WORK="$work"
export SARNIC_LIB_DIR="$libdir"
export SARNIC_OCTAVE="$octave"
unset KORVANT_WORKING_BOARD
mkdir -p "$KORVANT_BOARDS"
# A MEX file built with AddressSanitizer needs the sanitizer's runtime loaded
# first into octave-cli, and Octave's own allocations are no leaks of ours.
asan=$(ldd "$libdir/sarnic.mex" | awk '/libasan/ {print $3}')
if [[ -n "$asan" ]]; then
  export LD_PRELOAD="$asan"
  export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
fi
helpers=$(cd "$(dirname "$script")/helpers" && pwd)
cd "$work"
set +e
"$octave" --norc --no-history --no-window-system --eval \
  "addpath('$libdir'); addpath('$libdir/sarnic_tests'); addpath('$helpers'); try, run('$script'); catch e, disp(e.message); for k = 1:numel(e.stack), printf('  at %s line %d\\n', e.stack(k).name, e.stack(k).line); end; exit(1); end; exit(0);" 2>&1 | tee "$work/octave.log"
status=${PIPESTATUS[0]}
set -e
# A passing run prints no "error:" line of Octave's own (one means Octave
# failed somewhere, e.g. while exiting, even with exit status 0).
if [[ $status -eq 0 ]] && grep -q '^error: ' "$work/octave.log"; then
  echo "$(basename "$script"): Octave printed an error on a passing run" >&2
  exit 1
fi
exit "$status"
