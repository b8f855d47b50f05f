#!/usr/bin/env bash
# Structure output over a frame of samples on a multiprocessor system: three
# simulated Alvor boards in a chain share one time base; Octave captures 50
# samples of the 1 ms service on every processor untriggered and fetches
# them as a structure. Each processor's element holds 50 samples on the same
# time stamps, its board's time and sample tick agree with the others', and
# its values are the ones its program wrote; the same frame as a matrix
# gives the same samples.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
source "$(dirname "$0")/../sarnic_network.sh"
sarnic_network_setup 35-sarnic-frame
"${preload[@]}" octave-cli --norc --no-history --no-window-system --eval "
addpath('$build/lib'); addpath('$top/matlab/interface/tests/octave/helpers');
net = sg_network_start();
unwind_protect
  sarnic('selectboard', 'alvor1');
  sarnic('multiprocessing', 'sys.sdf');
  for s = sarnic('showservices')'
    printf('service %s: %s\n', s.serviceName, strjoin(arrayfun(@(c) sprintf('%s #%d %g s', c.cpuName, ...
           c.serviceNumber, c.stepSize), s.cpuList', 'UniformOutput', false), ', '));
  end
  printf('current group: %s\n', sarnic('get').ServiceGroup);
  vars = {};
  for k = 1:3
    cpu = sprintf('cpu%d', k);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_time', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_ticks', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_i32', 'cpu', cpu);
  end
  sarnic('tracevars', [vars{:}]);
  sarnic('set', 'numsamples', 50, 'timeoutvalue', 30, 'outputformat', 'structure');
  sarnic('startcapture');
  t = tic;
  while sarnic('capturestate') ~= 0
    pause(0.02);
    if toc(t) > 60, error('the capture did not finish'); end
  end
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
  t = tic;
  while sarnic('capturestate') ~= 0
    pause(0.02);
    if toc(t) > 60, error('the capture did not finish'); end
  end
  m = sarnic('fetchdata');
  printf('matrix: %d columns, board times and ticks alike on all processors: %d\n', columns(m), ...
         isequal(m(2:3, :), m(5:6, :), m(8:9, :)));
unwind_protect_cleanup
  sg_network_stop(net);
end_unwind_protect
" 2>&1 | tee "$work/out.txt"
no_octave_errors 35-sarnic-frame "$work/out.txt"
for k in 1 2 3; do
  grep -q "cpu$k: 50 samples" "$work/out.txt"
  grep -q "cpu$k: time stamps and ticks as cpu1: 1" "$work/out.txt"
done
grep -q "matrix: 50 columns, board times and ticks alike on all processors: 1" "$work/out.txt"
echo "35-sarnic-frame: passed"
