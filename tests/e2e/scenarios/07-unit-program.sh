#!/usr/bin/env bash
# A program on the simulated prototyping unit: the board runner starts the
# unit's test program from reset (boot states 0x0E to 0x16, then 0x80 when
# the library's initialisation begins) on a unit with a CAN module; a
# host-side viewer in another process reads the messages of the
# initialisation and of the program and the version tree below
# "TessalCendra"; after the program has ended, the unit's exit handler keeps
# serving the host until the host stops the board.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 07-unit-program 30 cendra_test_fwprg

"$build/bin/boardrunner" "$build/bin/cendra_test_fwprg" --name unit0 --serial 4711 \
  --module 3:64:1 2> "$work/runner.log" &
runner=$!

$view unit0 --wait-board --wait-message "Application terminated." \
  --boot-states --messages --modules --state | tee "$work/out.txt"
# The exit handler still serves the host: the heartbeat keeps counting.
runners_serving 07-unit-program unit0
$view unit0 --stop --wait-gone
wait "$runner" || true
runner=""

grep -q "boot states of unit0: 0x0E 0x0F 0x10 0x11 0x12 0x13 0x14 0x15 0x16 0x80" "$work/out.txt"
grep -q "info 5/201: Message module initialized" "$work/out.txt"
grep -q "info 5/200: ZuCendra initialization completed" "$work/out.txt"
grep -q "info 0/1: cendra_test_fwprg started." "$work/out.txt"
grep -q "error 5/14: Application terminated." "$work/out.txt"
grep -q "  4357 TessalCendra 1.3.7p1 (status 1)" "$work/out.txt"
grep -q "    4369 Message Module 1.1 (status 1)" "$work/out.txt"
grep -q "    4371 Host Services Module" "$work/out.txt"
grep -q "    4368 Time Stamping Module 1.1 (status 1)" "$work/out.txt"
grep -q "    4373 Master-Slv Communication Module" "$work/out.txt"
grep -q "    12561 CAN_Vexa Module 1.0 (status 1)" "$work/out.txt"
echo "07-unit-program: passed"
