#!/usr/bin/env bash
# Structure output over a frame of samples on a multiprocessor system: three
# simulated Alvor boards in a chain share one time base; Octave captures 50
# samples of the 1 ms service on every processor untriggered and fetches
# them as a structure. Each processor's element holds 50 samples on the same
# time stamps, its board's time and sample tick agree with the others', and
# its values are the ones its program wrote; the same frame as a matrix
# gives the same samples.
set -euo pipefail
source "$(dirname "$0")/../sarnic_network.sh"
sarnic_network_setup 35-sarnic-frame
sarnic_network_octave 35-sarnic-frame "
  sarnic('tracevars', sg_network_vars({'mp_time', 'mp_ticks', 'mp_i32'}));
  sarnic('set', 'numsamples', 50, 'timeoutvalue', 30, 'outputformat', 'structure');
  sarnic('startcapture');
  capture_wait_done(60);
  d = sarnic('fetchdata');
  for e = 1:numel(d)
    v = d(e).signals;
    sg_check_processor(v(1).values, v(2).values, v(3).values, d(e).name);
    printf('%s: %d samples, time %.3f .. %.3f s, board time %.6f .. %.6f s, ticks %d .. %d\n', ...
           d(e).name, numel(d(e).time), d(e).time(1), d(e).time(end), v(1).values(1), ...
           v(1).values(end), v(2).values(1), v(2).values(end));
    printf('%s: time stamps and ticks as %s: %d\n', d(e).name, d(1).name, ...
           isequal(d(e).time, d(1).time) && isequal([v(1).values; v(2).values], ...
                                                    [d(1).signals(1).values; d(1).signals(2).values]));
  end
  sarnic('set', 'outputformat', 'matrix');
  sarnic('startcapture');
  capture_wait_done(60);
  m = sarnic('fetchdata');
  printf('matrix: %d columns, board times and ticks alike on all processors: %d\n', columns(m), ...
         isequal(m(2:3, :), m(5:6, :), m(8:9, :)));
"
for k in 1 2 3; do
  grep -q "cpu$k: 50 samples" "$work/out.txt"
  grep -q "cpu$k: time stamps and ticks as cpu1: 1" "$work/out.txt"
done
grep -q "matrix: 50 columns, board times and ticks alike on all processors: 1" "$work/out.txt"
echo "35-sarnic-frame: passed"
