#!/usr/bin/env bash
# Runs one Octave test script of the dialogs against the MEX files of a build,
# with a registry of its own, the sanitizer runtime preloaded when the MEX
# files carry it, and any sanitizer report counted as a failure.
# usage: run_dialog_test.sh <octave-cli> <lib dir> <test mex dir> <script.m>
set -euo pipefail
octave=$1
libdir=$2
mexdir=$3
script=$4
work=$(mktemp -d /tmp/korvant_dialog_octave.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVANT_REGISTRY="$work/registry"
export KORVANT_TEST_WORK="$work"
asan=$(ldd "$libdir/korvant_ui.mex" | awk '/libasan/ {print $3}')
ubsan=$(ldd "$libdir/korvant_ui.mex" | awk '/libubsan/ {print $3}')
if [[ -n "$asan" ]]; then
  export LD_PRELOAD="$asan${ubsan:+ $ubsan}"
  export ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0:${ASAN_OPTIONS:-}"
fi
helpers_dir="$(dirname "$script")/helpers"
helpers=""
if [[ -d "$helpers_dir" ]]; then
  helpers=$(cd "$helpers_dir" && pwd)
fi
cd "$work"
status=0
"$octave" --norc --no-history --no-window-system --eval \
  "addpath('$libdir'); addpath('$mexdir'); if ~isempty('$helpers'), addpath('$helpers'); end; try, run('$script'); catch e, disp(e.message); for k = 1:numel(e.stack), printf('  at %s line %d\\n', e.stack(k).name, e.stack(k).line); end; exit(1); end; exit(0);" \
  2> "$work/stderr" || status=$?
cat "$work/stderr" >&2
if grep -q -E "runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer" "$work/stderr"; then
  echo "sanitizer report in the Octave run" >&2
  exit 1
fi
exit $status
