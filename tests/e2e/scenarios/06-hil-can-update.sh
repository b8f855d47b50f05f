#!/usr/bin/env bash
# The HIL-board CAN updater on the simulated processor board with a simulated
# HIL I/O board in slot 3: the board runner starts alvor_dorvelcan_fwprg, the
# host's update tool names the board and follows the progress words until
# the update is done; the slave's flash then holds the image with the burn
# counter advanced, and the version tree shows the new firmware. A second
# board whose CAN slave fails the verify ends in state 256 with its message,
# and keeps serving the host.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 06-hil-can-update 30 alvor_dorvelcan_fwprg fwupdate
runners_generated 06-hil-can-update seg1 '*hil_can/images/ffwcanvexa.seg1'

echo "== successful update of the CAN slave in slot 3"
"$build/bin/boardrunner" "$build/bin/alvor_dorvelcan_fwprg" --name hil0 \
  --hil-board 3 --hil-flash "$work/flash0.bin" 2> "$work/runner0.log" &
runners+=($!)
"$build/bin/fwupdate" --board hil0 --slot 3 --timeout 60 | tee "$work/update0.txt"
# The program keeps serving the host after the update.
runners_serving 06-hil-can-update hil0
$view hil0 --messages --modules | tee "$work/view0.txt"
$view hil0 --reset --wait-gone
"$build/bin/fwupdate" --inspect-flash "$work/flash0.bin" --expect "$seg1" | tee "$work/flash0.txt"

grep -q "^state 1$" "$work/update0.txt"
grep -q "^progress 16: board initialised" "$work/update0.txt"
grep -q "^progress 25: version-control entry rewritten" "$work/update0.txt"
grep -q "^update done$" "$work/update0.txt"
grep -q "info 2047/500: Firmware update application started." "$work/view0.txt"
grep -q "info 2047/501: Flash update started at base address 0x9800000 ." "$work/view0.txt"
grep -q "info 5/105: Firmware burned, verify ok." "$work/view0.txt"
grep -q "info 2047/502: Burn Count: 8" "$work/view0.txt"
grep -q "info 2047/502: CANDorvel Firmware burned at base address 0x9800000 ." "$work/view0.txt"
grep -q "13057 ZuDorvel CAN slave firmware 1.2 (status 1)" "$work/view0.txt"
grep -q "flash segment 1 equals the image" "$work/flash0.txt"
grep -q "burn count 8" "$work/flash0.txt"

echo "== failing update: the CAN slave's flash does not verify"
"$build/bin/boardrunner" "$build/bin/alvor_dorvelcan_fwprg" --name hil1 \
  --hil-board 3 --hil-fault verify-mismatch 2> "$work/runner1.log" &
runners+=($!)
runners_expect_status 06-hil-can-update 1 "$work/update1.txt" \
  "$build/bin/fwupdate" --board hil1 --slot 3 --timeout 60
$view hil1 --messages | tee "$work/view1.txt"
$view hil1 --reset --wait-gone
grep -q "^update failed$" "$work/update1.txt"
grep -q "error 5/105: Verify error at addr. 0x100 of segment 1." "$work/view1.txt"
grep -q "error 2047/503: Update error: Writing of firmware failed at base address 0x9800000 ." "$work/view1.txt"
echo "06-hil-can-update: passed"
