#!/usr/bin/env bash
# The CAN module's message transfer on the simulated prototyping unit: the
# board runner starts cendracan_vexa_demo with a CAN module in slot 3 and a
# scripted partner node on the simulated CAN bus. Channel 0 sends 0x120
# every 200 ms, channel 1 sends 0x121 three times and answers the partner's
# remote request for 0x2A0 from its RM mailbox; each channel reads what the
# other and the partner sent, with data and time stamps, and the partner
# records what it received. A malformed partner script is refused with its
# line.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 16-can-module-bus 60 cendracan_vexa_demo
cat > "$work/partner.txt" <<'SCRIPT'
# the partner node: a frame for each channel, a remote request, a long frame
0.50 300#DEADBEEF
0.55 301#0102
0.60 2A0#R
0.70 300#0011223344556677
SCRIPT

echo "== both channels and the partner on the simulated CAN bus"
"$build/bin/boardrunner" "$build/bin/cendracan_vexa_demo" --name unit0 --no-pace \
  --module 3:64:1 --can-partner-script "$work/partner.txt" \
  --can-partner-record "$work/partner.log" 2> "$work/runner.log" &
runner=$!
$view unit0 --wait-board --wait-message "CAN demo done" > /dev/null
$view unit0 --messages | tee "$work/view.txt"
$view unit0 --reset --wait-gone
wait "$runner" || true
runner=""
echo "   the partner received:"
sed 's/^/   /' "$work/partner.log"

expect() {
  grep -qF "$1" "$2" || { echo "16-can-module-bus: no \"$1\" in $(basename "$2")" >&2; exit 1; }
}
expect "info 0/700: CAN channels 0 and 1 at 500000 bit/s, messages registered." "$work/view.txt"
for n in 00 01 02 03 04; do
  expect "CAN channel 1 received 0x120: 4 bytes 10 $n A5 5A at " "$work/view.txt"
done
for n in 00 01 02; do
  expect "CAN channel 0 received 0x121: 2 bytes 21 $n at " "$work/view.txt"
done
expect "CAN channel 0 received 0x300: 4 bytes DE AD BE EF at 0.50" "$work/view.txt"
expect "CAN channel 1 received 0x301: 2 bytes 01 02 at 0.55" "$work/view.txt"
expect "CAN channel 0 received 0x300: 8 bytes 00 11 22 33 44 55 66 77 at 0.70" "$work/view.txt"
expect "info 0/720: Remote requests answered by 0x2A0: 1." "$work/view.txt"
expect "info 0/721: CAN demo done: channel 0 received 5 frames, channel 1 received 6 frames." "$work/view.txt"
grep -q "overwrote" "$work/view.txt" && { echo "16-can-module-bus: a record was overwritten" >&2; exit 1; }
for f in 120#1000A55A 120#1004A55A 121#2100 121#2102 2A0#CAFE; do
  grep -qE " can0 $f\$" "$work/partner.log" || { echo "16-can-module-bus: the partner missed $f" >&2; exit 1; }
done
(( $(grep -c " can0 120#" "$work/partner.log") == 5 )) || { echo "16-can-module-bus: not five 0x120 frames" >&2; exit 1; }

echo "== a malformed partner script"
printf '0.5 300#DEADBEEF\nsoon 301#01\n' > "$work/bad.txt"
status=0
"$build/bin/boardrunner" "$build/bin/cendracan_vexa_demo" --name unit1 --no-pace \
  --module 3:64:1 --can-partner-script "$work/bad.txt" 2> "$work/bad.log" || status=$?
cat "$work/bad.log"
(( status != 0 )) || { echo "16-can-module-bus: the bad script was taken" >&2; exit 1; }
grep -q "bad.txt: line 2" "$work/bad.log"
echo "16-can-module-bus: passed"
