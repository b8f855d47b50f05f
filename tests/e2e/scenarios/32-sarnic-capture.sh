#!/usr/bin/env bash
# Octave captures data on the simulated processor board through the sarnic
# MEX file: a pre-trigger capture on a rising edge comes back as a matrix with
# the trigger sample at time 0, a post-trigger capture as a structure, and a
# continuous capture streamed into a MAT file of two chunks is read back by
# Octave's load, by loadfile and by Python's scipy.io.
set -euo pipefail
source "$(dirname "$0")/../sarnic.sh"
sarnic_setup 32-sarnic-capture sarnic_capture_board
sarnic_start alvor1 sarnic_capture_board alvor1
sarnic_wait 32-sarnic-capture alvor1/capture_board.ppc
sarnic_octave 32-sarnic-capture "
v = @capture_var;
sarnic('selectboard', 'alvor1');
sarnic('write', v('cap_period_us', 'UInt32'), 'Data', 100);
k = v('cap_k', 'UInt32'); saw = v('cap_saw', 'Int32');
sarnic('tracevars', [k; saw]);
sarnic('settrigger', saw, 0, 1);
sarnic('set', 'delay', -3, 'numsamples', 7, 'timestamping', 'on');
sarnic('startcapture'); capture_wait_done(30);
d = sarnic('fetchdata');
printf('pre-trigger saw: %s\n', num2str(d(3, :)));
printf('pre-trigger time of the trigger sample: %g\n', d(1, 4));
sarnic('set', 'delay', 2, 'numsamples', 4, 'downsampling', 5, 'timestamping', 'off', 'outputformat', 'structure');
sarnic('startcapture'); capture_wait_done(30);
s = sarnic('fetchdata');
printf('post-trigger %s: %s\n', s.signals(2).name, num2str(s.signals(2).values'));
sarnic('settrigger', 'off');
sarnic('write', v('cap_period_us', 'UInt32'), 'Data', 40);
sarnic('tracevars', [k; saw; v('cap_f64', 'FloatIeee64'); v('cap_u8', 'UInt8')]);
sarnic('set', 'acquisitionmode', 'continuous', 'numsamples', 30000, 'downsampling', 1, ...
       'outputformat', 'matrix', 'filename', 'stream', 'streamtodisk', 'on', 'stepsize', 4e-5);
sarnic('startcapture');
for r = 1:14, sarnic('fetchdata', 5000); end
sarnic('stopcapture');
m = load('stream.mat');
data = [m.rt_data m.rt_data_1];
printf('streamed chunks: %d + %d samples, steps all 1: %d\n', columns(m.rt_data), columns(m.rt_data_1), all(diff(data(1, :)) == 1));
printf('loadfile samples 65535..65537 of cap_k: %s\n', num2str(sarnic('loadfile', 'stream', 'variables', 'cap_k', 'samples', [65535; 65537]) - data(1, 1)));
"
/usr/bin/python3 -c '
import scipy.io, numpy
m = scipy.io.loadmat("'"$work"'/stream.mat")
d = numpy.hstack([m["rt_data"], m["rt_data_1"]])
print("scipy: %d rows, %d samples, variables %s" % (d.shape[0], d.shape[1], " ".join(str(x[0]) for x in m["experiment_info"]["variables"][0, 0][:, 0])))
' | tee -a "$work/out.txt"
grep -q "pre-trigger saw: -3  *-2  *-1  *0  *1  *2  *3" "$work/out.txt"
grep -q "pre-trigger time of the trigger sample: 0" "$work/out.txt"
grep -q "post-trigger cap_saw: 10  *15  *20  *25" "$work/out.txt"
grep -q "streamed chunks: 65536 + 4464 samples, steps all 1: 1" "$work/out.txt"
grep -q "loadfile samples 65535..65537 of cap_k: 65534  *65535  *65536" "$work/out.txt"
grep -q "scipy: 4 rows, 70000 samples, variables cap_k cap_saw cap_f64 cap_u8" "$work/out.txt"
echo "32-sarnic-capture: passed"
