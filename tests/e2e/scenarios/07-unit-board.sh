#!/usr/bin/env bash
# The prototyping unit's simulator profile: the board runner starts the
# unit's probe program (the profile's minimal start) on a unit with two CAN
# modules and an ADC module; a host-side viewer in another process reads the
# boot firmware's version tree at the unit's configuration section (board
# type 9, 0x03000000): the version-control module, the boot firmware, the
# module list and per CAN module its module and firmware entries. A module in
# a slot the unit does not have is refused with a clear message.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 07-unit-board 30 cendra_sim_probe

"$build/bin/boardrunner" "$build/bin/cendra_sim_probe" --name unit0 --serial 4711 \
  --module 3:64:1 --module 9:64:1 --module 5:16:1 2> "$work/runner.log" &
runner=$!

$view unit0 --wait-board --modules --state | tee "$work/out.txt"
grep "^type=\|^region=\|^hostmem" "$KORVANT_BOARDS/unit0/description" | tee "$work/desc.txt"
$view unit0 --stop --wait-gone
wait "$runner"
runner=""

if "$build/bin/boardrunner" "$build/bin/cendra_sim_probe" --name unit1 --module 16:64:1 \
  2> "$work/bad.log"; then
  echo "07-unit-board: a module in slot 16 was accepted" >&2
  exit 1
fi
cat "$work/bad.log"

grep -q "^type=9$" "$work/desc.txt"
grep -q "^region=0x00000000:0x01000000$" "$work/desc.txt"
grep -q "^region=0x03000000:0x00800000$" "$work/desc.txt"
grep -q "  1001 Version Control Module 1.1 (status 1)" "$work/out.txt"
grep -q "  4128 ZuCendra Boot Firmware 1.2 (status 1)" "$work/out.txt"
grep -q "  4129 ZuCendra I/O Modules 1.0 (status 1)" "$work/out.txt"
[[ $(grep -c "    12561 CAN_Vexa Module 1.0 (status 1)" "$work/out.txt") == 2 ]]
[[ $(grep -c "      12548 Firmware 1.2 (status 1)" "$work/out.txt") == 2 ]]
grep -q "state 1" "$work/out.txt"
grep -q -- "--module 16:64:1: expected SLOT:CLASS:TYPE" "$work/bad.log"
echo "07-unit-board: passed"
