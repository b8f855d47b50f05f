#!/usr/bin/env bash
# The HIL-board CAN driver on the simulated processor board: alvor_can_fwprg
# starts both CAN channels of the HIL board in slot 6 at 500 kBd (the CAN
# slave reports the bit timing it was given), registers a message of every
# kind (the slave reports each registration's parameter words), sends a
# frame every 10 ms on channel 0 that channel 1 receives, and recovers
# channel 0 from an injected bus-off. A second HIL board in slot 7 listens at
# 250 kBd and counts errors. The program then sends frames from channel 0
# to channel 1 and reads them with their data and time stamps, asks for a
# remote frame, counts frames with the slave's services, writes and reads
# the slave's memory and floods a reply queue. The bus log is printed and
# read back with can-utils.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 12-hil-can 30 alvor_can_fwprg
command -v log2asc > /dev/null || { echo "12-hil-can: log2asc (can-utils) is missing" >&2; exit 1; }

echo "== channels, registrations and frames on the simulated CAN bus"
"$build/bin/boardrunner" "$build/bin/alvor_can_fwprg" --name can0 \
  --hil-board 6 --hil-can-bus-off 0@0.8 --hil-board 7 --can-log "$work/bus.log" \
  2> "$work/runner.log" &
runner=$!
$view can0 --wait-board --wait-message "CAN channels and messages ready." \
  --wait-message "CAN channel 0 recovered from bus-off." > /dev/null
sleep 0.3
$view can0 --messages | tee "$work/view.txt"
$view can0 --reset --wait-gone
wait "$runner" || true
runner=""
grep "HIL board slot" "$work/runner.log" | head -20

grep -q "HIL board slot 6: CAN channel 0 at 500000 bit/s (BTR0 0x80, BTR1 0x6F, sample point 70 %)" "$work/runner.log"
grep -q "HIL board slot 6: CAN channel 1 at 500000 bit/s (BTR0 0x80, BTR1 0x6F, sample point 70 %)" "$work/runner.log"
grep -q "HIL board slot 7: CAN channel 0 at 250000 bit/s (BTR0 0x81, BTR1 0x6F, sample point 70 %)" "$work/runner.log"
for f in 23 30 26 33 61; do
  grep -q "HIL board slot 6: CAN function $f registered" "$work/runner.log"
done
grep -q "HIL board slot 6: CAN channel 0 bus-off" "$work/runner.log"
grep -q "HIL board slot 6: CAN channel 0 leaves bus-off" "$work/runner.log"
grep -q "HIL board slot 7: CAN channel 0: frame at another bit rate" "$work/runner.log"
grep -q "info 2047/600: CAN channels and messages ready." "$work/view.txt"
grep -q "info 2047/602: CAN channel 0 recovered from bus-off." "$work/view.txt"
grep -q "info 2047/603: Frame 0x247 read: 8 bytes A3A2A1A0 A7A6A5A4" "$work/view.txt"
grep -q "info 2047/603: Slave memory read back: 1234 ABCD 0001 FFFF." "$work/view.txt"
grep -q "info 2047/603: Reply flood: read 6, error word 9." "$work/view.txt"
grep -Eq "info 2047/603: Services: channel 0 sent [0-9]+ frames, channel 1 received [0-9]+." "$work/view.txt"

echo "== the bus log (candump format) and its ASC conversion"
head -5 "$work/bus.log"
echo "   ... frames sent with data between the channels, and the remote request:"
grep -E " can0 (24[0-7]#[0-9A-F]+|210#.*)$" "$work/bus.log" | head -12
grep -q " can0 247#A0A1A2A3A4A5A6A7$" "$work/bus.log"
grep -q " can0 210#C1C2C3C4$" "$work/bus.log"
frames=$(grep -c " can0 123#" "$work/bus.log")
(( frames >= 50 )) || { echo "12-hil-can: only $frames periodic frames logged" >&2; exit 1; }
grep -q " can0 200#R$" "$work/bus.log"
log2asc -I "$work/bus.log" -O "$work/bus.asc" can0
head -8 "$work/bus.asc"
grep -q "timestamps absolute" "$work/bus.asc"
(( $(grep -c "^date " "$work/bus.asc") == 1 )) || { echo "12-hil-can: log2asc saw no times" >&2; exit 1; }
asc=$(grep -c " 123 " "$work/bus.asc" || true)
(( asc == frames )) || { echo "12-hil-can: log2asc shows $asc of $frames frames" >&2; exit 1; }
echo "12-hil-can: passed"
