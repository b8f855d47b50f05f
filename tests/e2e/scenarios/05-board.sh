#!/usr/bin/env bash
# A processor-board program on the simulated board: the board runner starts
# the test program, and a host-side viewer in another process reads from
# board memory the boot states, the messages of the initialisation and of the
# program, and the module tree; after the program has ended, the board's exit
# handler keeps serving the host until a reset request stops the board.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 05-board 30 alvor_test_fwprg

"$build/bin/boardrunner" "$build/bin/alvor_test_fwprg" --name demo0 --serial 4711 \
  2> "$work/runner.log" &
runner=$!

$view demo0 --wait-board --wait-message "Application terminated." \
  --boot-states --messages --modules --state | tee "$work/out.txt"
# The exit handler still serves the host: the heartbeat keeps counting.
runners_serving 05-board demo0
$view demo0 --reset --wait-gone
wait "$runner"
runner=""
cat "$work/runner.log"

grep -q "boot states of demo0: 0x21 0x22 0x23 0x24 0x25 0x27 0x28 0x29" "$work/out.txt"
grep -q "info 5/0: Message module initialized." "$work/out.txt"
grep -q "info 5/0: ZuAlvor initialization completed." "$work/out.txt"
grep -q "    4371 Host Services Module" "$work/out.txt"
grep -q "info 0/1: alvor_test_fwprg started." "$work/out.txt"
grep -q "error 5/14: Application terminated." "$work/out.txt"
grep -q "4354 TessalAlvor 1.4 (status 1)" "$work/out.txt"
grep -q "    4369 Message Module 1.2.1 (status 1)" "$work/out.txt"
grep -q "reset by the host; stopped" "$work/runner.log"
echo "05-board: passed"
