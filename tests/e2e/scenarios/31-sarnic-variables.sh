#!/usr/bin/env bash
# Octave finds the variables of a board program running on the simulated
# processor board through its map and TRC files, by name, by pattern and by
# model block path, reads and writes one variable of every data type, and
# shows how a TRC file with a syntax error is reported in its error file.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
source "$(dirname "$0")/../require.sh"
require_tool 31-sarnic-variables octave-cli
for needed in "$build/lib/sarnic.mex" "$build/bin/sarnic_test_board"; do
  if [[ ! -f "$needed" ]]; then
    echo "31-sarnic-variables: $needed was not built" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/sarnic_vars_demo.XXXXXX)
board_pid=
cleanup() {
  if [[ -n "$board_pid" ]]; then
    # The control block's stop word ends the board run.
    printf '\0\0\0\1' | dd of="$KORVANT_BOARDS/alvor1/control" bs=1 seek=20 conv=notrunc status=none || true
    wait "$board_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry"
mkdir -p "$KORVANT_BOARDS"
"$build/bin/sarnic_test_board" alvor1 > "$work/board.log" 2>&1 &
board_pid=$!
for _ in $(seq 1 1500); do
  [[ -f "$KORVANT_BOARDS/alvor1/sarnic_board.ppc" ]] && break
  sleep 0.02
done
# A MEX file built with AddressSanitizer needs its runtime loaded first, in
# Octave only.
preload=()
asan=$(ldd "$build/lib/sarnic.mex" | awk '/libasan/ {print $3}')
if [[ -n "$asan" ]]; then
  preload=(env LD_PRELOAD="$asan" ASAN_OPTIONS="detect_leaks=0")
fi
cd "$work"
"${preload[@]}" octave-cli --norc --no-history --no-window-system --eval "
addpath('$build/lib');
sarnic('selectboard', 'alvor1');
names = sarnic('searchtrc', '^Types/tv_[a-z0-9]*$');
for k = 1:numel(names)
  d = sarnic('gettrcvar', names{k});
  before = sarnic('read', d);
  sarnic('write', d, 'Data', before(end:-1:1));
  printf('%-14s %-12s read [%s] wrote back [%s]\n', names{k}, d.type, num2str(before), num2str(sarnic('read', d)));
end
printf('map search tv_model: %s\n', strjoin(sort(sarnic('searchmap', '^tv_model'))', ' '));
g = sarnic('gettrcvar', 'Model Root/Sub/P:Gain.Value(3)');
printf('block path Model Root/Sub/P:Gain.Value(3) = %g (offset %d)\n', sarnic('read', g), g.offset);
printf('block path Model Root/Sub/B:Sum = %g\n', sarnic('read', sarnic('getsimaddr', 'Model Root/Sub/B:Sum')));
fid = fopen('broken.trc', 'w'); fputs(fid, sprintf('a int\nx 31\n')); fclose(fid);
sarnic('loadvarfile', fullfile(pwd, 'broken.trc'));
try, sarnic('gettrcvar', 'a'); catch e, printf('%s\n', e.message); end
printf('--- broken.err\n%s', fileread('broken.err'));
" 2>&1 | tee "$work/out.txt"
no_octave_errors 31-sarnic-variables "$work/out.txt"
grep -q "Types/tv_f64 *FloatIeee64 *read \[1.5 *-2.25 *3 *4\] wrote back \[4 *3 *-2.25 *1.5\]" "$work/out.txt"
grep -q "Types/tv_i8 *Int8 *read \[-1 *2 *-128 *127 *5\] wrote back \[5 *127 *-128 *2 *-1\]" "$work/out.txt"
grep -q "Types/tv_dsp *FloatDSP32 *read \[2 *1\] wrote back \[1 *2\]" "$work/out.txt"
grep -q "map search tv_model: tv_model_gain tv_model_mux tv_model_sum" "$work/out.txt"
grep -q "block path Model Root/Sub/P:Gain.Value(3) = 30 (offset 2)" "$work/out.txt"
grep -q "block path Model Root/Sub/B:Sum = 0.125" "$work/out.txt"
grep -q "Sarnic  134 > Error while parsing the TRC file" "$work/out.txt"
grep -q "^  ^ syntax error: type expected" "$work/out.txt"
echo "31-sarnic-variables: passed"
