#!/usr/bin/env bash
# The HIL I/O board plays the engine: alvor_hilio_fwprg loads the crank and
# cam tables of the generated test slave firmware, runs the angle processing
# unit at 6000 rpm while the simulated ECU fires its injection and ignition
# pulses at fixed crank angles, and reads them back per cycle; timing output
# 1 (PWM) and 2 (frequency) are wired to inputs 1 and 2; the signal
# processor's image is loaded and its knock and wheel parameters arrive as
# TI floats. The captured angles are printed beside the fired ones.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 09-hil-io 60 alvor_hilio_fwprg share/hilio_slvfw.bin
pulses="ign 1 100 110; ign 1 460 470; ign 2 200 215; inj 1 30 60; inj 1 390 420"

echo "== the engine on HIL board 3, ECU pulses: $pulses"
"$build/bin/boardrunner" "$build/bin/alvor_hilio_fwprg" --name hilio0 \
  --hil-board 3 --slave-firmware "$build/share/hilio_slvfw.bin" \
  --hil-timing-wire 1 --hil-timing-wire 2 --hil-pulses "$pulses" \
  2> "$work/runner.log" &
runner=$!
$view hilio0 --wait-board --wait-message "alvor_hilio_fwprg done." > /dev/null
$view hilio0 --messages > "$work/view.txt"
$view hilio0 --reset --wait-gone
wait "$runner" || true
runner=""

echo "== angles captured next to those fired (ignition 1, injection 1)"
printf '%-12s %-7s %12s %12s\n' channel pulse fired captured
fired=(100 460 30 390)
captured=($(sed -n 's/.*ignition 1 pulse [12]: \([0-9.]*\) deg.*/\1/p; s/.*injection 1 pulse [12]: \([0-9.]*\) deg.*/\1/p' "$work/view.txt"))
(( ${#captured[@]} == 4 )) || { cat "$work/view.txt"; echo "09-hil-io: expected 4 captured pulses, got ${#captured[@]}" >&2; exit 1; }
names=("ignition 1" "ignition 1" "injection 1" "injection 1")
for i in 0 1 2 3; do
  printf '%-12s %-7s %12.3f %12.3f\n' "${names[$i]}" "$(( i % 2 + 1 ))" "${fired[$i]}" "${captured[$i]}"
  awk -v f="${fired[$i]}" -v c="${captured[$i]}" 'BEGIN { d = f - c; if (d < 0) d = -d; exit !(d <= 0.003) }' \
    || { echo "09-hil-io: ${names[$i]} pulse at ${captured[$i]} deg, fired at ${fired[$i]}" >&2; exit 1; }
done
grep "ignition 1 pulse\|injection 1 pulse" "$work/view.txt"

echo "== timing outputs measured on the inputs they are wired to"
grep "PWM set\|frequency set" "$work/view.txt"
grep -q "PWM set 2.000000 ms 30.00 %, measured 2.000000 ms 30.00 %" "$work/view.txt"
grep -q "frequency set 500.00 Hz, measured 500.00 Hz" "$work/view.txt"

echo "== the signal processor"
grep "signal processor" "$work/runner.log"
grep -q "signal processor running, cycle 100.0 us" "$work/view.txt"
grep -q "signal processor knock 1: p6 1.5 p7 0.25 p8 -3 angle 719.99 window 40" "$work/runner.log"
grep -q "signal processor wheel 1: p1 2.5 p2 0.5 frequency 763.944" "$work/runner.log"
echo "09-hil-io: passed"
