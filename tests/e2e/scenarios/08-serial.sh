#!/usr/bin/env bash
# Serial channels on the simulated processor board: alvor_serial_fwprg runs
# with its on-board UART bridged to a pty, and a script using Debian's
# python3-serial sends lines through the pty that the board program's
# interrupt handlers receive and echo back. A second board with a serial
# interface board and two HIL I/O boards wired together runs the channel
# tests: 10 KB each way between the on-board UART and a serial channel,
# RS-485 turns, a rate mismatch seen as line-status events, and the HIL
# boards' UARTs at 1 MBd in RS-422.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 08-serial 30 alvor_serial_fwprg
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c "import serial" 2>/dev/null || {
  echo "08-serial: python3-serial is missing (scripts/install-deps installs it)" >&2
  exit 1
}

echo "== the on-board UART bridged to a pty, echoing lines"
"$build/bin/boardrunner" "$build/bin/alvor_serial_fwprg" --name ser0 \
  --uart-pty "onboard=$work/ttyS0" 2> "$work/runner0.log" &
runners+=($!)
$view ser0 --wait-board --wait-message "on-board UART echo" > /dev/null
/usr/bin/python3 "$here/../../../realtime/apps/serial/tests/serial_echo.py" "$work/ttyS0" 20 \
  | tee "$work/echo.txt"
grep -q "^serial_echo: 20 lines echoed$" "$work/echo.txt"
$view ser0 --reset --wait-gone

echo "== channel tests over wires between the boards' UARTs"
"$build/bin/boardrunner" "$build/bin/alvor_serial_fwprg" --name ser1 \
  --serial-board 5 --serial-board 6 --serial-rs485 5:2 --serial-rs485 5:3 \
  --hil-board 2 --hil-board 3 \
  --uart-wire onboard,serial:5:1 --uart-wire serial:5:2,serial:5:3 \
  --uart-wire serial:5:4,serial:6:1 --uart-wire hil:2,hil:3 2> "$work/runner1.log" &
runners+=($!)
$view ser1 --wait-board --wait-message "serial tests:" > /dev/null
$view ser1 --messages | tee "$work/view1.txt"
$view ser1 --reset --wait-gone
grep -q "wire onboard-serial ch1 115200 Bd: 10240 of 10240 B each way: passed" "$work/view1.txt"
grep -q "RS-485 serial ch2/ch3: 8 of 8 turns, driver off after each: passed" "$work/view1.txt"
grep -q "rate mismatch 38400 to 115200 Bd: .* line-status events: passed" "$work/view1.txt"
grep -q "HIL UARTs RS-422 1 MBd: 8192 of 8192 B each way: passed" "$work/view1.txt"
grep -q "HIL UARTs RS-422 115200: 111111 Bd, 2048 of 2048 B each way: passed" "$work/view1.txt"
grep -q "serial tests: 5 run, 0 failed" "$work/view1.txt"
echo "08-serial: passed"
