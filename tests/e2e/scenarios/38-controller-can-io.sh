#!/usr/bin/env bash
# The controller board's CAN driver and I/O: bremic_can_io_demo starts the
# board's CAN slave, sets up its channel at 500 kbit/s and exchanges frames
# with a scripted partner node on the simulated bus (a cyclic frame 0x123,
# frames 0x321 from the partner, a remote request for 0x400 that the partner
# answers, and the board's answer to the partner's remote request for
# 0x300); then it writes DAC 1, wired to ADC 17 (--dac-loop 1:17), and reads
# the value back. The partner's record shows what went over the bus.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 38-controller-can-io 60 bremic_can_io_demo

cat > "$work/partner.txt" <<'SCRIPT'
# the partner (seconds from reset, after the program's set-up): two frames,
# a remote request, and its answer to 0x400
0.800 321#0102
0.900 321#030405
1.000 300#R
R 400#BEEF
SCRIPT

"$build/bin/boardrunner" "$build/bin/bremic_can_io_demo" --name bremic0 \
  --can-partner "$work/partner.txt" --can-record "$work/record.log" --dac-loop 1:17 \
  2> "$work/runner.log" &
runner=$!
$view bremic0 --wait-board --wait-message "CAN and I/O demonstration done" --messages \
  | tee "$work/out.txt"
$view bremic0 --stop --wait-gone > /dev/null
wait "$runner" || true
runner=""
echo "== the partner's record"
head -40 "$work/record.log"

grep -q "info 0/700: CAN channel at 499999 bit/s." "$work/out.txt"
grep -q "info 0/702: Frame 0x321 received: 2 bytes 01 02 00." "$work/out.txt"
grep -q "info 0/702: Frame 0x321 received: 3 bytes 03 04 05." "$work/out.txt"
grep -q "info 0/707: Remote request for 0x300 answered." "$work/out.txt"
grep -q "(2 frames received)" "$work/out.txt"
grep -q "info 0/703: Remote answer 0x400: 2 bytes BE EF." "$work/out.txt"
grep -q "info 0/704: Frame 0x123 last sent at" "$work/out.txt"
grep -q "info 0/705: DAC 1 wrote 0.5000, ADC 17 read 0.5000." "$work/out.txt"
grep -q "can0 123#04A4$" "$work/record.log"
grep -q "can0 400#R$" "$work/record.log"
grep -q "can0 300#CAFE$" "$work/record.log"
echo "38-controller-can-io: passed"
