#!/usr/bin/env bash
# The controller board's CAN firmware update: the board runner starts
# bremiccan_fwprg on a simulated controller board whose CAN slave keeps its
# flash in a file; fwupdate follows the update without a destination (the
# progress codes 1 to 9 with their stage names, state 2), the messages name
# the programmed firmware and the burn count, and the flash then equals the
# image the program carries with the counter counted on. A second update,
# started with debug mode 2 while the host holds the start at boot state 8,
# runs the whole programming, then reports a write error, erases the flash
# and ends in state 256 while the board keeps serving the host.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 15-controller-can-update 60 bremiccan_fwprg fwupdate
fail() { echo "15-controller-can-update: $*" >&2; exit 1; }

echo "== a successful update of the CAN slave (its flash in $work/can0.bin)"
"$build/bin/boardrunner" "$build/bin/bremiccan_fwprg" --name bcan0 \
  --can-flash "$work/can0.bin" --can-erase-time 0.2 2> "$work/runner0.log" &
runners+=($!)
"$build/bin/fwupdate" --board bcan0 --timeout 120 | tee "$work/update0.txt"
$view bcan0 --messages | tee "$work/view0.txt"
$view bcan0 --stop --wait-gone
"$build/bin/bremiccan_fwprg" --write-image "$work/image.bin"
"$build/bin/fwupdate" --inspect-flash "$work/can0.bin" --expect "$work/image.bin" | tee "$work/flash0.txt"
for code in "1: update started" "2: burn counter read, writing begins" "3: erasing started" \
            "4: erasing finished" "5: programming started" "6: programming finished" \
            "7: verify started" "8: verify ok" "9: update finished"; do
  grep -qx "progress $code" "$work/update0.txt" || fail "no \"progress $code\""
done
grep -qx "update done" "$work/update0.txt" || fail "the update did not end in state 2"
for line in "info 2047/100: CANBremic firmware update started." \
            "log 2047/103: Erasing started." "log 2047/108: Verify ok." \
            "info 2047/109: CANBremic firmware 2.3 has been programmed successfully." \
            "info 2047/109: Flash has been programmed 0 time(s)."; do
  grep -qF "$line" "$work/view0.txt" || fail "no \"$line\""
done
grep -qx "flash equals the image" "$work/flash0.txt" || fail "the flash differs from the image"
grep -qx "burn count 0" "$work/flash0.txt" || fail "an erased flash's counter did not become 0"

echo "== the same flash updated again: the burn counter counts on"
"$build/bin/boardrunner" "$build/bin/bremiccan_fwprg" --name bcan0 --no-pace \
  --can-flash "$work/can0.bin" 2> "$work/runner0b.log" &
runners+=($!)
"$build/bin/fwupdate" --board bcan0 --timeout 120 > "$work/update0b.txt"
$view bcan0 --stop --wait-gone
"$build/bin/fwupdate" --inspect-flash "$work/can0.bin" --expect "$work/image.bin" | tee "$work/flash0b.txt"
grep -qx "burn count 1" "$work/flash0b.txt" || fail "the second update did not count 1"

echo "== debug mode 2 written while the start is held: a write error after the whole run"
"$build/bin/boardrunner" "$build/bin/bremiccan_fwprg" --name bcan1 --host-ack --no-pace \
  --can-flash "$work/can1.bin" 2> "$work/runner1.log" &
runners+=($!)
runners_expect_status 15-controller-can-update 1 "$work/update1.txt" \
  "$build/bin/fwupdate" --board bcan1 --debug-mode 2 --timeout 120
$view bcan1 --messages | tee "$work/view1.txt"
grep -qx "debug mode 2 written" "$work/update1.txt" || fail "the debug mode was not written"
grep -qx "progress 8: verify ok" "$work/update1.txt" || fail "the run did not verify"
grep -qx "update failed" "$work/update1.txt" || fail "the update did not end in state 256"
grep -qF "error 2047/204: Flashloader: Write error." "$work/view1.txt" || fail "no error 204"
grep -qF "error 2047/300: CANBremic firmware update failed." "$work/view1.txt" || fail "no error 300"
grep -qF "has been programmed successfully" "$work/view1.txt" && fail "a failure reported success"
# Still serving after the failure: the host stops it.
$view bcan1 --stop --wait-gone
"$build/bin/fwupdate" --inspect-flash "$work/can1.bin" | tee "$work/flash1.txt"
grep -qx "burn count 4294967295" "$work/flash1.txt" || fail "the flash was not erased after the failure"
echo "15-controller-can-update: passed"
