#!/usr/bin/env bash
# The controller board: the board runner starts its test program on a
# simulated controller board whose start waits for the host (--host-ack);
# boardview gives the host's two start acknowledges, then reads from another
# process the boot states (1 to 0x0B), the messages of the initialisation and
# of the program (message buffer of 16 entries at the section of board type
# 8), and the version tree: the table's own entry 1001 and "TessalBremic".
# The board keeps serving after the program's end. A board whose host never
# acknowledges stays at boot state 8.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 14-controller-board 60 bremic_test_fwprg

"$build/bin/boardrunner" "$build/bin/bremic_test_fwprg" --name bremic0 --serial 4712 --host-ack \
  2> "$work/runner.log" &
runner=$!
$view bremic0 --wait-board --ack-start --wait-message "Application terminated." \
  --boot-states --messages --modules | tee "$work/out.txt"
grep "^type=\|^region=\|^hostmem" "$KORVANT_BOARDS/bremic0/description" | tee "$work/desc.txt"
# Still serving after the end: the host can stop it.
$view bremic0 --state --stop --wait-gone | tee -a "$work/out.txt"
wait "$runner"
runner=""

# A host that never acknowledges: the start stays at 8.
"$build/bin/boardrunner" "$build/bin/bremic_test_fwprg" --name bremic1 --host-ack \
  2> "$work/runner1.log" &
runner=$!
$view bremic1 --wait-board > /dev/null
sleep 1
$view bremic1 --boot-states | tee "$work/held.txt"
$view bremic1 --stop --wait-gone > /dev/null
wait "$runner"
runner=""

grep -q "acknowledged boot state 8 of bremic0" "$work/out.txt"
grep -q "acknowledged boot state 0x0B or 0x0A of bremic0" "$work/out.txt"
grep -q "boot states of bremic0: 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B$" "$work/out.txt"
grep -q "(16 posted, ring buffer of 16)" "$work/out.txt"
grep -q "info 5/200: ZuBremic initialization completed." "$work/out.txt"
grep -q "info 0/2: Slave DSP revision 0x0102, CAN slave revision 0x0210." "$work/out.txt"
grep -q "error 5/14: Application terminated." "$work/out.txt"
# The version table's own entry, whose counter tells the host of changes.
grep -q "^  1001 Version Control Module 1.3 (status 1)" "$work/out.txt"
grep -q "^  4356 TessalBremic 1.6a2 (status 1)" "$work/out.txt"
grep -q "^    4369 Message Module 1.2.1 (status 1)" "$work/out.txt"
grep -q "^    4377 Event Logging Module 2.0 (status 1)" "$work/out.txt"
grep -q "^type=8$" "$work/desc.txt"
grep -q "^region=0x08000000:0x00400000$" "$work/desc.txt"
grep -q "boot states of bremic1: 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08$" "$work/held.txt"
echo "14-controller-board: passed"
