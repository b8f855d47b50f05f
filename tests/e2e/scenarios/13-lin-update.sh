#!/usr/bin/env bash
# The LIN slave programmer on the simulated processor board with a simulated
# LIN interface board in slot 4: the board runner starts alvor_galdir_fwprg,
# the host's update tool names the board; the program boots the board's
# slave on its flash programmer and feeds it the LIN firmware and the BIOS,
# and the slave's flash then holds both images. A second board whose flash
# programmer reports an erase error (flag 0xFE) ends in state 256 after the
# 20 s wait with the programmer's communication block printed, and keeps
# serving the host.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 13-lin-update 30 alvor_galdir_fwprg fwupdate
images=$(dirname "$(find "$build" -path '*apps/lin/images/firmware.bin' | head -1)")
[[ -f "$images/firmware.bin" && -f "$images/bios.bin" ]] ||
  { echo "13-lin-update: generated images not found" >&2; exit 1; }

echo "== successful update of the LIN board in slot 4"
"$build/bin/boardrunner" "$build/bin/alvor_galdir_fwprg" --name lin0 \
  --lin-board 4 --lin-flash "$work/lin0.bin" 2> "$work/runner0.log" &
runners+=($!)
"$build/bin/fwupdate" --board lin0 --slot 4 --timeout 60 | tee "$work/update0.txt"
$view lin0 --messages | tee "$work/view0.txt"
$view lin0 --reset --wait-gone
grep -q "^state 1$" "$work/update0.txt"
grep -q "^update done$" "$work/update0.txt"
for line in "--- ZuGaldir Slave PPC Flash Programmer ---" \
            "ZuGaldir Firmware update started at Kelb bus address 0x40." \
            "Erase flash..." "Update firmware..." "...done!" "Firmware was programmed!"; do
  grep -qF "info 0/0: $line" "$work/view0.txt" || { echo "13-lin-update: no \"$line\"" >&2; exit 1; }
done
# The slave's flash: the firmware from 0xF0000000, the BIOS's 277 words from
# 0xF07E0000 and its last word at 0xF07FFFFC.
cmp -n $((4 * 25539)) "$work/lin0.bin" "$images/firmware.bin"
cmp -n $((4 * 277)) -i $((4 * 0x40000)):0 "$work/lin0.bin" "$images/bios.bin"
cmp -n 4 -i $((4 * 0x40000 + 4 * 0x7FFF)):$((4 * 0x7FFF)) "$work/lin0.bin" "$images/bios.bin"
echo "flash: firmware and BIOS equal the images"

echo "== the flash programmer reports an erase error (board in slot 5)"
"$build/bin/boardrunner" "$build/bin/alvor_galdir_fwprg" --name lin1 --no-pace \
  --lin-board 5 --lin-fault flag-error:FE@1 2> "$work/runner1.log" &
runners+=($!)
runners_expect_status 13-lin-update 1 "$work/update1.txt" \
  "$build/bin/fwupdate" --board lin1 --slot 5 --timeout 120
$view lin1 --messages | tee "$work/view1.txt"
grep -q "^update failed$" "$work/update1.txt"
grep -qF "info 0/0: Time out, slave not responding!" "$work/view1.txt"
grep -qF "info 0/0: Communication Flag : fe" "$work/view1.txt"
grep -qF "info 0/0:     Error : During erase!" "$work/view1.txt"
grep -qF "Firmware was programmed!" "$work/view1.txt" && { echo "13-lin-update: failure reported success" >&2; exit 1; }
$view lin1 --reset --wait-gone
echo "13-lin-update: passed"
