#!/usr/bin/env bash
# The CAN-module updater on the simulated prototyping unit with CAN modules
# in slots 3 and 5: the board runner starts cendracan_vexa_fwprg, the host's
# update tool names the module in slot 3; the program flashes it through the
# module's flash loader, counts the burn and rewrites the module's firmware
# entry, and the module's flash then equals the image the program carries. A
# second unit whose module stores one word wrong ends in state 256 with the
# verify error, and keeps serving the host.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 15-can-module-update 30 cendracan_vexa_fwprg fwupdate
runners_generated 15-can-module-update expected '*boards/prototyping/images/ffwcanvexa.flash'

echo "== successful update of the CAN module in slot 3"
"$build/bin/boardrunner" "$build/bin/cendracan_vexa_fwprg" --name unit0 --no-pace \
  --module 3:64:1 --module 5:64:1 --can-flash "3:$work/module3.bin" 2> "$work/runner0.log" &
runners+=($!)
"$build/bin/fwupdate" --board unit0 --slot 3 --timeout 60 | tee "$work/update0.txt"
$view unit0 --messages --modules | tee "$work/view0.txt"
$view unit0 --reset --wait-gone
grep -q "^state 1$" "$work/update0.txt"
grep -q "^destination 0x16600006 written$" "$work/update0.txt"
grep -q "^update done$" "$work/update0.txt"
for line in "info 5/100: CAN_Vexo1_M1: Flash update started." "info 5/101: CAN_Vexo1_M1: Flash erased!" \
            "info 5/102: CAN_Vexo1_M1: Firmware burned, verify ok." "info 5/103: CAN_Vexo1_M1: Burn counter: 8" \
            "info 5/104: CAN_Vexo1_M1: CAN Vexa Firmware burned." "info 5/104: Firmware update application finished."; do
  grep -qF "$line" "$work/view0.txt" || { echo "15-can-module-update: no \"$line\"" >&2; exit 1; }
done
# The flash: the image's mapping up to the burn counter at 0x4FFF0 (flash
# byte 0x3FFF0), the counter 8, the rest of the image after it.
cmp -n $((0x3FFF0)) "$work/module3.bin" "$expected"
[[ "$(od -An -tu4 -j $((0x3FFF0)) -N4 --endian=little "$work/module3.bin" | tr -d ' ')" == 8 ]] ||
  { echo "15-can-module-update: burn counter is not 8" >&2; exit 1; }
cmp -i $((0x3FFF4)):$((0x3FFF4)) "$work/module3.bin" "$expected"
echo "flash: equal to the image, burn counter 8"

echo "== the module stores a word wrong (verify error)"
"$build/bin/boardrunner" "$build/bin/cendracan_vexa_fwprg" --name unit1 --no-pace \
  --module 3:64:1 --can-fault verify-error 2> "$work/runner1.log" &
runners+=($!)
runners_expect_status 15-can-module-update 1 "$work/update1.txt" \
  "$build/bin/fwupdate" --board unit1 --slot 3 --timeout 60
$view unit1 --messages | tee "$work/view1.txt"
grep -q "^update failed$" "$work/update1.txt"
grep -qF "error 5/110: CAN_Vexo1_M1: Verify error at addr. 0x40 of segment 2." "$work/view1.txt"
grep -qF "Firmware burned, verify ok." "$work/view1.txt" && { echo "15-can-module-update: failure reported success" >&2; exit 1; }
$view unit1 --reset --wait-gone
echo "15-can-module-update: passed"
