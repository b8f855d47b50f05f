#!/usr/bin/env bash
# The prototyping unit's flight recorder: the board runner starts
# zuflrec_demo_fwprg with the recorder flash kept in a file; it records a
# counter and a sine in ring mode. The first run ends in a power cut (the
# runner killed): what reached the flash stays, the RAM buffers are lost.
# The second run finds the write position behind the last group and records
# on; a host reset makes the recorder flush its partly filled buffer and
# halt. flrecdecode reads the flash file: the header, both variables, two
# clock stamps (one per run) and the values, which must count up without a
# gap within each run and carry the sine of their counter.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 16-unit-flight-recorder 60 zuflrec_demo_fwprg
runners_signal=KILL
src=$(cd "$(dirname "$0")/../../.." && pwd)
image="$work/recorder.img"
decode="/usr/bin/python3 $src/tools/flrecdecode/flrecdecode.py"

start_unit() {
  "$build/bin/boardrunner" "$build/bin/zuflrec_demo_fwprg" --name rec0 \
    --recorder-flash "$image" 2>> "$work/runner.log" &
  runner=$!
  $view rec0 --wait-board --wait-message "zuflrec_demo: recording" --messages >> "$work/view.txt"
}

echo "== run 1, then a power cut"
start_unit
sleep 1
kill -KILL "$runner"
wait "$runner" 2>/dev/null || true
runner=""
$decode --check "$image" > "$work/decode1.txt"
grep -v "^value" "$work/decode1.txt"
echo "== run 2 after the power cut, then a host reset"
start_unit
sleep 1
$view rec0 --host-reset
sleep 0.5
$view rec0 --stop --wait-gone || kill -KILL "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
runner=""
$decode --check "$image" > "$work/decode2.txt"
grep -v "^value" "$work/decode2.txt"
grep -m4 "^value" "$work/decode2.txt"
echo "..."
grep "^value" "$work/decode2.txt" | tail -n 4

grep -q "^check: passed$" "$work/decode2.txt"
# A reader cut short by its pipe ends quietly.
{ $decode "$image" 2> "$work/pipe.txt" || true; } | head -n 1
[[ ! -s "$work/pipe.txt" ]] || { cat "$work/pipe.txt" >&2; exit 1; }

grep -q "info 5/500: Flight recorder init: initialization completed" "$work/view.txt"
grep -q "^recorder: ring mode, version 2.0.2, data from 0x02240000$" "$work/decode2.txt"
grep -q "^variable 1 'counter' type 1$" "$work/decode2.txt"
grep -q "^variable 2 'sine' type 2$" "$work/decode2.txt"
[[ $(grep -c "^variable" "$work/decode2.txt") == 2 ]]
[[ $(grep -c "^clock" "$work/decode2.txt") == 2 ]] || {
  echo "16-unit-flight-recorder: expected one clock stamp per run" >&2; exit 1; }
# Each run's counter counts up from 0 without a gap; each sine belongs to its counter.
/usr/bin/python3 - "$work/decode1.txt" "$work/decode2.txt" <<'PY'
import math, re, sys
def runs(path):
    out, cur, last = [], None, None
    for line in open(path):
        if line.startswith("clock"):
            cur = []
            out.append(cur)
        m = re.match(r"value (\d) '(\w+)' = (\S+) at", line)
        if m and cur is not None:
            cur.append((m.group(2), float(m.group(3))))
    return out
one, two = runs(sys.argv[1]), runs(sys.argv[2])
if len(one) != 1 or len(two) != 2:
    sys.exit("16-unit-flight-recorder: %d and %d runs decoded" % (len(one), len(two)))
if two[0] != one[0]:
    sys.exit("16-unit-flight-recorder: the first run changed after the restart")
for run in two:
    counters = [v for k, v in run if k == "counter"]
    if len(counters) < 100 or counters != list(range(len(counters))):
        sys.exit("16-unit-flight-recorder: counter of a run has a gap (%d values)" % len(counters))
    pairs = [(run[i][1], run[i + 1][1]) for i in range(0, len(run) - 1, 2)
             if run[i][0] == "counter" and run[i + 1][0] == "sine"]
    for c, s in pairs:
        if abs(math.sin(c * 0.01) - s) > 1e-5:
            sys.exit("16-unit-flight-recorder: sine %g does not belong to counter %d" % (s, c))
print("runs of %d and %d counter values decoded" %
      (len([1 for k, _ in two[0] if k == "counter"]), len([1 for k, _ in two[1] if k == "counter"])))
PY
if grep -q "^problem:" "$work/decode2.txt"; then
  echo "16-unit-flight-recorder: flrecdecode found problems" >&2
  exit 1
fi
echo "16-unit-flight-recorder: recorded, cut, restarted, flushed by the host reset and decoded"
