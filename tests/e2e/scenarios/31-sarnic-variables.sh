#!/usr/bin/env bash
# Octave finds the variables of a board program running on the simulated
# processor board through its map and TRC files, by name, by pattern and by
# model block path, reads and writes one variable of every data type, and
# shows how a TRC file with a syntax error is reported in its error file.
set -euo pipefail
source "$(dirname "$0")/../sarnic.sh"
sarnic_setup 31-sarnic-variables sarnic_test_board
sarnic_start alvor1 sarnic_test_board alvor1
sarnic_wait 31-sarnic-variables alvor1/sarnic_board.ppc
sarnic_octave 31-sarnic-variables "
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
"
grep -q "Types/tv_f64 *FloatIeee64 *read \[1.5 *-2.25 *3 *4\] wrote back \[4 *3 *-2.25 *1.5\]" "$work/out.txt"
grep -q "Types/tv_i8 *Int8 *read \[-1 *2 *-128 *127 *5\] wrote back \[5 *127 *-128 *2 *-1\]" "$work/out.txt"
grep -q "Types/tv_dsp *FloatDSP32 *read \[2 *1\] wrote back \[1 *2\]" "$work/out.txt"
grep -q "map search tv_model: tv_model_gain tv_model_mux tv_model_sum" "$work/out.txt"
grep -q "block path Model Root/Sub/P:Gain.Value(3) = 30 (offset 2)" "$work/out.txt"
grep -q "block path Model Root/Sub/B:Sum = 0.125" "$work/out.txt"
grep -q "Sarnic  134 > Error while parsing the TRC file" "$work/out.txt"
grep -q "^  ^ syntax error: type expected" "$work/out.txt"
echo "31-sarnic-variables: passed"
