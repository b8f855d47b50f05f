#!/usr/bin/env bash
# Octave on multiprocessor systems: an SDF system of three simulated Alvor
# boards and an APL system of a simulated Jorvan serving a Kestrin. For each
# system the processors are listed with their boards and applications, and a
# variable is read, written and read back on every processor (the Kestrin's
# through the Jorvan's event channel).
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
source "$(dirname "$0")/../require.sh"
require_tool 33-sarnic-multiprocessing octave-cli
for needed in "$build/lib/sarnic.mex" "$build/bin/sarnic_test_board" "$build/bin/apl_peer_boards"; do
  if [[ ! -f "$needed" ]]; then
    echo "33-sarnic-multiprocessing: $needed was not built" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/sarnic_mp_demo.XXXXXX)
pids=()
cleanup() {
  # The control block's stop word ends each board run.
  for b in alvor1 alvor2 alvor3 jor1; do
    [[ -f "$KORVANT_BOARDS/$b/control" ]] &&
      printf '\0\0\0\1' | dd of="$KORVANT_BOARDS/$b/control" bs=1 seek=20 conv=notrunc status=none || true
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry"
export KORVANT_ROOT="$work/root" JARNBOK="$work/jarnbok"
mkdir -p "$KORVANT_BOARDS" "$KORVANT_ROOT/Config" "$JARNBOK"
for n in 1 2 3; do
  "$build/bin/sarnic_test_board" "alvor$n" > "$work/alvor$n.log" 2>&1 &
  pids+=($!)
done
"$build/bin/apl_peer_boards" > "$work/peers.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 1500); do
  [[ -f "$KORVANT_BOARDS/alvor1/sarnic_board.ppc" && -f "$KORVANT_BOARDS/alvor2/sarnic_board.ppc" &&
     -f "$KORVANT_BOARDS/alvor3/sarnic_board.ppc" && -f "$KORVANT_BOARDS/kes1/kes.axp" ]] && break
  sleep 0.02
done
printf '[alvor1]\nProcessorName=left\n\n[alvor2]\nProcessorName=middle\n\n[alvor3]\nProcessorName=right\n' \
  > "$KORVANT_ROOT/Config/Korvant.ini"
printf '[jor1]\nType=ZuJorvan\nProcessorName=master\n\n[kes1]\nType=ZuKestrin\nProcessorName=slave\n' \
  > "$JARNBOK/korvant.ini"
{
  printf '[System]\nSystemType=MultiProcessorSystem\nRTP=left\nRTP=middle\nRTP=right\n\n'
  n=1
  for cpu in left middle right; do
    printf '[%s]\nType=ZuAlvor\nServiceId=%d\nFile=%s\n\n' "$cpu" "$n" "$KORVANT_BOARDS/alvor$n/sarnic_board.ppc"
    n=$((n + 1))
  done
} > "$work/rig.sdf"
printf '[System]\nSystemType=Tassock\nRTP=master\nRTP=slave\n\n[master]\nType=zujorvan\nServiceId=0\nFile=%s\n\n[slave]\nType=zukestrin\nServiceId=1\nFile=%s\n' \
  "$KORVANT_BOARDS/jor1/jor.obj" "$KORVANT_BOARDS/kes1/kes.axp" > "$work/dsp.sdf"
preload=()
asan=$(ldd "$build/lib/sarnic.mex" | awk '/libasan/ {print $3}')
if [[ -n "$asan" ]]; then
  preload=(env LD_PRELOAD="$asan" ASAN_OPTIONS="detect_leaks=0")
fi
cd "$work"
"${preload[@]}" octave-cli --norc --no-history --no-window-system --eval "
addpath('$build/lib'); addpath('$top/matlab/interface/tests/octave/helpers');
sarnic('selectboard', 'alvor1');
function show(label)
  info = sarnic('getapplinfo');
  for p = info
    printf('%s processor %s on %s (%s) runs %s, served by %s\n', label, p.cpu, p.board, p.type, p.name, p.master_cpu);
  end
end
% The test boards' programs cannot capture across processors: opening the
% system says so at once, and the system stays open for reads and writes.
try
  sarnic('multiprocessing', 'rig.sdf');
  printf('SDF opened without the capture error\n');
catch err
  printf('SDF open: %s\n', strtrim(strrep(err.message, sprintf('\n'), ' ')));
end
show('SDF');
for cpu = {'left', 'middle', 'right'}
  d = sarnic('gettrcvar', 'Types/tv_i32', 'cpu', cpu{1});
  before = sarnic('read', d);
  sarnic('write', d, 'Data', before + 100);
  printf('SDF %s tv_i32 read [%s] wrote [%s]\n', cpu{1}, num2str(before), num2str(sarnic('read', d)));
end
sarnic('multiprocessing', 'dsp.sdf');
show('APL');
d = sarnic('gettrcvar', 'Slave/kes_f64', 'cpu', 'slave');
before = sarnic('read', d);
sarnic('write', d, 'Data', 2 * before);
printf('APL slave kes_f64 read [%s] wrote [%s]\n', num2str(before), num2str(sarnic('read', d)));
m = sarnic('gettrcvar', 'Master/jor_counter', 'cpu', 'master');
sarnic('write', m, 'Data', 41);
printf('APL master jor_counter wrote 41, reads back at least 41: %d\n', sarnic('read', m) >= 41);
sarnic('multiprocessing', 'off');
printf('single-board mode again: %d\n', sarnic('isapplrunning'));
" 2>&1 | tee "$work/out.txt"
no_octave_errors 33-sarnic-multiprocessing "$work/out.txt"
grep -q "SDF open: .*Sarnic  128 > Your application has been created with an older version" "$work/out.txt"
for cpu in left middle right; do
  grep -q "SDF processor $cpu on alvor[123] (ZuAlvor) runs .*sarnic_board.ppc, served by $cpu" "$work/out.txt"
  grep -q "SDF $cpu tv_i32 read \[-7 *8 *2147483647\] wrote \[93 *108 *2147483647\]" "$work/out.txt"
done
grep -q "APL processor master on jor1 (ZuJorvan) runs .*jor.obj, served by master" "$work/out.txt"
grep -q "APL processor slave on kes1 (ZuKestrin) runs .*kes.axp, served by master" "$work/out.txt"
grep -q "APL slave kes_f64 read \[1.5 *-2.25 *0.1 *4\] wrote \[3 *-4.5 *0.2 *8\]" "$work/out.txt"
grep -q "APL master jor_counter wrote 41, reads back at least 41: 1" "$work/out.txt"
grep -q "single-board mode again: 1" "$work/out.txt"
echo "33-sarnic-multiprocessing: passed"
