#!/usr/bin/env bash
# Octave on multiprocessor systems: an SDF system of three simulated Alvor
# boards and an APL system of a simulated Jorvan serving a Kestrin. For each
# system the processors are listed with their boards and applications, and a
# variable is read, written and read back on every processor (the Kestrin's
# through the Jorvan's event channel).
set -euo pipefail
source "$(dirname "$0")/../sarnic.sh"
sarnic_setup 33-sarnic-multiprocessing sarnic_test_board apl_peer_boards
export KORVANT_ROOT="$work/root" JARNBOK="$work/jarnbok"
mkdir -p "$KORVANT_ROOT/Config" "$JARNBOK"
for n in 1 2 3; do
  sarnic_start "alvor$n" sarnic_test_board "alvor$n"
done
sarnic_start jor1 apl_peer_boards
sarnic_wait 33-sarnic-multiprocessing alvor{1,2,3}/sarnic_board.ppc kes1/kes.axp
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
sarnic_octave 33-sarnic-multiprocessing "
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
"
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
