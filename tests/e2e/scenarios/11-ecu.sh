#!/usr/bin/env bash
# The ECU interface program on the simulated processor board with a
# simulated ECU interface board in slot 7 whose ECU side follows a script:
# both channels come alive, report their software versions (one current,
# one too old), raise word sub-interrupts several at once, and channel 1
# loses and regains its connection. The program's messages show each
# sub-interrupt once, in order, the version-check results and the connection
# messages once per change; the version tree shows the board's entry.
#
# Then the same program with ECU-side protocol units behind both channels:
# channel 2's unit comes late and restarts the keyword handshake with zeros,
# channel 1's has every module. The program sets up both channels,
# initialises channel 1's features, starts it in real-time mode and
# exchanges injection patterns, PWM duties, engine parameters, ADC values and
# status words every 5 ms; the unit lags for a moment, and in the end stops
# reading PWM duties: the program stops the unit and ends with its message.
# The version tree shows each channel's subtree, the unit's record the
# parameter blocks, the exchanged sets (complete, in order) and the stop.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 11-ecu 30 alvor_ecu_fwprg

"$build/bin/boardrunner" "$build/bin/alvor_ecu_fwprg" --name ecu0 --ecu-board 7 \
  --ecu-script "0.05 1 alive; 0.05 2 alive; 0.05 1 version 0x1012 2; 0.05 2 version 0x0F80 2;
                0.2 1 subint 5,1,3; 0.2 2 subint 2,6; 0.3 1 disconnect; 0.4 1 connect" \
  2> "$work/runner.log" &
runner=$!
$view ecu0 --wait-board --wait-message "Connection to ECU established" > /dev/null
$view ecu0 --messages --modules | tee "$work/view.txt"
$view ecu0 --reset --wait-gone

grep -q "receivers created, alive handshake started" "$work/view.txt"
grep -q "Tranvex Kit rev. 2.0.b2 detected." "$work/view.txt"
grep -q "ECU software rev. 2.0 or higher required!" "$work/view.txt"
[[ $(grep -c "No connection to ECU!" "$work/view.txt") == 1 ]]
[[ $(grep -c "Connection to ECU established!" "$work/view.txt") == 1 ]]
[[ $(grep "channel 1: sub-interrupt" "$work/view.txt" | awk '{print $NF}' | tr '\n' ' ') == "1 3 5 " ]]
[[ $(grep "channel 2: sub-interrupt" "$work/view.txt" | awk '{print $NF}' | tr '\n' ' ') == "2 6 " ]]
grep -q "12308 ZuEsquin Serial ECU Interface 2.0.1 (status 1)" "$work/view.txt"

"$build/bin/boardrunner" "$build/bin/alvor_ecu_fwprg" --name ecu1 --ecu-board 7 \
  --ecu-record "$work/unit.txt" \
  --ecu-script "0 1 on; 0 1 equip 2 1 1 0 3; 0 2 zeros; 0 2 equip 0 1 0 0 0; 1.0 2 on;
                1.5 1 hold pwm; 1.55 1 release pwm; 2.2 1 hold pwm" \
  2> "$work/runner2.log" &
runner=$!
$view ecu1 --wait-board --wait-message "TOLMAR channel 1 running" > /dev/null
cycles=0
for _ in $(seq 1 300); do
  cycles=$($view ecu1 --read ecu_cycles | awk '{print $4}')
  (( cycles >= 20 )) && break
  sleep 0.05
done
echo "exchange cycles so far: $cycles"
(( cycles >= 20 ))
$view ecu1 --modules | sed -n '/5122 TOLMAR/,$p' | tee "$work/tree.txt"
$view ecu1 --wait-message "Application terminated." --messages --read ecu_cycles \
  --read ecu_sets_new --read ecu_sets_bad | tee "$work/view2.txt"
$view ecu1 --reset --wait-gone
echo "what the unit saw (parameter blocks shortened):"
grep -v "command 0x55\|command 0x70" "$work/unit.txt" | cut -c1-100 | tee "$work/unit_short.txt"

[[ $(grep -c "5122 TOLMAR at 1. ECU Board Channel" "$work/tree.txt") == 2 ]]
[[ $(grep -c "Cam-/CrankShaft Module Board VS" "$work/tree.txt") == 1 ]]
[[ $(grep -c "Injection Module 1 Board VS" "$work/tree.txt") == 2 ]]
grep -q "TOLMAR found on both channels" "$work/view2.txt"
grep -q "TOLMAR channel 1 running: 8 injection channels, 12 PWM channels" "$work/view2.txt"
grep -q "5/686: ZUTOLMAR: TOLMAR has not read PWM duty cycle parameter for 20 times." "$work/view2.txt"
grep -q "ecu_sets_bad = 0 " "$work/view2.txt"
grep -q "ch2 keyword answered with zeros" "$work/unit.txt"
grep -q "ch1 command 0x30 block 0 1 0 60 180 1" "$work/unit.txt"
# The stop sequence before the end, in order, then both keywords withdrawn.
[[ $(grep -E "^ch1 (injenable 0|pwmenable 0|realtime 0|command 0x110)|keyword withdrawn" \
      "$work/unit.txt" | tr '\n' '|') == \
   "ch1 injenable 0|ch1 pwmenable 0|ch1 realtime 0|ch1 command 0x110|ch1 host keyword withdrawn|ch2 host keyword withdrawn|" ]]
grep -qE "^ch1 consumed injection sets [1-9][0-9]* incomplete 0 out of order 0, PWM sets [1-9][0-9]* out of order 0$" \
  "$work/unit.txt"
echo "11-ecu: passed"
