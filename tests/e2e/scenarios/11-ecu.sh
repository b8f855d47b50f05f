#!/usr/bin/env bash
# The ECU interface program on the simulated processor board with a
# simulated ECU interface board in slot 7 whose ECU side follows a script:
# both channels come alive, report their software versions (one current,
# one too old), raise word sub-interrupts several at once, and channel 1
# loses and regains its connection. The program's messages show each
# sub-interrupt once, in order, the version-check results and the connection
# messages once per change; the version tree shows the board's entry.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
for tool in boardrunner boardview alvor_ecu_fwprg; do
  if [[ ! -x "$build/bin/$tool" ]]; then
    echo "11-ecu: $build/bin/$tool was not built" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/ecu_demo.XXXXXX)
runner=
cleanup() {
  if [[ -n "$runner" ]] && kill -0 "$runner" 2>/dev/null; then
    kill "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export KORVANT_BOARDS="$work/boards"
view="$build/bin/boardview --timeout 30"

"$build/bin/boardrunner" "$build/bin/alvor_ecu_fwprg" --name ecu0 --ecu-board 7 \
  --ecu-script "0.05 1 alive; 0.05 2 alive; 0.05 1 version 0x1012 2; 0.05 2 version 0x0F80 2;
                0.2 1 subint 5,1,3; 0.2 2 subint 2,6; 0.3 1 disconnect; 0.4 1 connect" \
  2> "$work/runner.log" &
runner=$!
$view ecu0 --wait-board --wait-message "Connection to ECU established" > /dev/null
$view ecu0 --messages --modules | tee "$work/view.txt"
$view ecu0 --reset --wait-gone

grep -q "receivers created, alive handshake started" "$work/view.txt"
grep -q "Tranvex Kit rev. 2.0.b2 detected." "$work/view.txt"
grep -q "ECU software rev. 2.0 or higher required!" "$work/view.txt"
[[ $(grep -c "No connection to ECU!" "$work/view.txt") == 1 ]]
[[ $(grep -c "Connection to ECU established!" "$work/view.txt") == 1 ]]
[[ $(grep "channel 1: sub-interrupt" "$work/view.txt" | awk '{print $NF}' | tr '\n' ' ') == "1 3 5 " ]]
[[ $(grep "channel 2: sub-interrupt" "$work/view.txt" | awk '{print $NF}' | tr '\n' ' ') == "2 6 " ]]
grep -q "12308 ZuEsquin Serial ECU Interface 2.0.1 (status 1)" "$work/view.txt"
echo "11-ecu: passed"
