#!/usr/bin/env bash
# Capturing on a multiprocessor system from Octave: three simulated Alvor
# boards in a chain run the multiprocessor test program; Octave opens the SDF
# system, lists its services and captures one trigger across the three
# processors: mp_u8 of processor cpu2 rising through 128, five samples before
# it. Each processor's samples around the trigger are printed; the trigger
# processor's sixth sample is the first at or above the level, and every
# processor's twelve samples are consecutive runs of its sample task, taken
# at the same board times on all three.
set -euo pipefail
source "$(dirname "$0")/../sarnic_network.sh"
sarnic_network_setup 34-sarnic-servicegroups
sarnic_network_octave 34-sarnic-servicegroups "
  sarnic('tracevars', sg_network_vars({'mp_time', 'mp_ticks', 'mp_i32', 'mp_u8'}));
  sarnic('settrigger', sarnic('gettrcvar', 'Network/mp_u8', 'cpu', 'cpu2'), 128, 1);
  sarnic('set', 'numsamples', 12, 'delay', -5, 'timeoutvalue', 30);
  sarnic('startcapture');
  capture_wait_done(60);
  printf('trigger state %d\n', sarnic('triggerstate'));
  m = sarnic('fetchdata');
  printf('time axis (s from the trigger):%s\n', sprintf(' %.3f', m(1, :)));
  for k = 1:3
    r = 1 + 4 * (k - 1);
    printf('cpu%d board time:%s\n', k, sprintf(' %.3f', m(r + 1, :)));
    printf('cpu%d mp_u8:     %s\n', k, sprintf(' %5d', m(r + 4, :)));
    sg_check_processor(m(r + 1, :), m(r + 2, :), m(r + 3, :), sprintf('cpu%d', k));
    printf('cpu%d: %d consecutive samples, board times as cpu1: %d\n', k, columns(m), ...
           isequal(m(r + 1, :), m(2, :)));
  end
  u8 = m(2 + 4 + 3, :);
  printf('trigger record of cpu2 is sample 6: %d\n', u8(6) >= 128 && u8(5) < 128);
"
grep -q "service fast: .*cpu1 #1 0.001 s" "$work/out.txt"
grep -q "service slow: .*#2 0.01 s" "$work/out.txt"
grep -q "service nostamp: .*#3 0.001 s" "$work/out.txt"
grep -q "current group: fast" "$work/out.txt"
grep -q "trigger state 0" "$work/out.txt"
for k in 1 2 3; do
  grep -q "cpu$k: 12 consecutive samples, board times as cpu1: 1" "$work/out.txt"
done
grep -q "trigger record of cpu2 is sample 6: 1" "$work/out.txt"
echo "34-sarnic-servicegroups: passed"
