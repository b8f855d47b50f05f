#!/usr/bin/env bash
# Octave talks to simulated boards through the sarnic MEX file: it lists the
# boards of the board directory, selects a processor board with a running
# application, asks for the application, locks the program and raises a host
# interrupt, then resets and restarts an older signal-processor board, and
# shows a numbered error for a board that is not there.
set -euo pipefail
source "$(dirname "$0")/../sarnic.sh"
sarnic_setup 30-sarnic
sarnic_octave 30-sarnic "
cfg = hex2dec('27FF0000');
make_board('alvor1', 10, hex2dec('27F00000'), 1048576, 'words', [cfg 41], 'map', ...
  sprintf('27ff0048 D __cfg_CQP\n27ff004c D __cfg_AQP\n20001000 T master_cmd_server_init\n'));
make_board('lomeda1', 4, 0, 65536, 'map', sprintf('00000100 D _cfg_CQP\n'), 'state', 1);
boards = sarnic('getboardinfo');
for b = boards, printf('board %d: %s (%s)\n', b.index, b.name, b.type); end
sarnic('selectboard', 'alvor1');
appl = sarnic('getapplinfo');
printf('alvor1 runs %s, application running: %d\n', appl.name, sarnic('isapplrunning'));
sarnic('lockprogram'); sarnic('intrpt'); sarnic('unlockprogram');
printf('host interrupt requests on alvor1: %d\n', control_word('alvor1', 4));
sarnic('selectboard', 'lomeda1');
sarnic('resetdsp'); printf('lomeda1 reset: %d\n', sarnic('isreset'));
sarnic('startdsp'); printf('lomeda1 reset after start: %d, running: %d\n', sarnic('isreset'), sarnic('isapplrunning'));
try, sarnic('selectboard', 'ghost'); catch e, printf('%s\n', e.message); end
"
grep -q "board 0: alvor1 (ZuAlvor)" "$work/out.txt"
grep -q "board 1: lomeda1 (ZuLomeda)" "$work/out.txt"
grep -q "application running: 1" "$work/out.txt"
grep -q "host interrupt requests on alvor1: 1" "$work/out.txt"
grep -q "lomeda1 reset: 1" "$work/out.txt"
grep -q "lomeda1 reset after start: 0, running: 1" "$work/out.txt"
grep -q "Sarnic  102 > Processor board 'ghost' not registered." "$work/out.txt"
echo "30-sarnic: passed"
