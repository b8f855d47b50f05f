#!/usr/bin/env bash
# The processor board's flash outlives the board process: the board runner
# starts alvor_flash_fwprg with its flash kept in a file; the program burns
# itself to application position 1. flashdecode lists the APPL chain and its
# header. The next run (a power cycle) scans the flash, loads the
# application back and finds board memory, configuration words and slave
# firmware as burned. Each run also reads and saves NV data (defaults on the
# fresh flash, the stored run counter after the power cycle) and records a
# counter and a sine with the flight recorder in ring mode; boardview
# --host-reset makes the board flush the recorder's buffers, and flashdecode
# decodes the NV section (CRC checked) and the recorder stream, which ends
# with the last sample taken.
set -euo pipefail
source "$(dirname "$0")/../runners.sh"
runners_setup 07-flash 60 alvor_flash_fwprg
src=$(cd "$(dirname "$0")/../../.." && pwd)
image="$work/flash.img"

run_once() {
  "$build/bin/boardrunner" "$build/bin/alvor_flash_fwprg" --name flash0 --flash "$image" \
    2>> "$work/runner.log" &
  runner=$!
  $view flash0 --wait-board --wait-message "$1" --wait-message "recording counter" --messages |
    tee -a "$work/view.txt"
  sleep 1 # a short recording
  $view flash0 --host-reset
  sleep 0.5 # the flush
  $view flash0 --reset --wait-gone
  wait "$runner" || true
  runner=""
  /usr/bin/python3 "$src/tools/flashdecode/flashdecode.py" --check --records "$image" > "$2"
  grep -v "^    0x" "$2"
  grep -m3 "^    0x.* sample " "$2" || true
  echo "    ..."
  grep "^    0x.* sample " "$2" | tail -n 2
}

echo "== burn, NV defaults, recording"
run_once "burned to application position 1" "$work/decode.txt"
echo "== load after a power cycle, stored NV data, recording resumed"
run_once "loaded application position 1" "$work/decode2.txt"

grep -q "^check: passed$" "$work/decode.txt"
grep -q "info 0/1: alvor_flash_fwprg: burned to application position 1." "$work/view.txt"
grep -q "info 0/3: alvor_flash_fwprg: loaded application position 1, 0 words differ." "$work/view.txt"
grep -q "APPL application 1: 0 1 2 3 4$" "$work/decode.txt"
grep -q "name 'alvor_flash_fwprg' date '20261217'" "$work/decode.txt"
grep -q "slvfw_length 6000" "$work/decode.txt"
grep -q "info 0/4: alvor_flash_fwprg: NV data: run 0 (defaults), saved." "$work/view.txt"
grep -q "info 0/4: alvor_flash_fwprg: NV data: run 1 (stored), saved." "$work/view.txt"
grep -q "'runs' size 4: 00000001" "$work/decode.txt"
grep -q "'runs' size 4: 00000002" "$work/decode2.txt"
grep -q "recorder slot 4: ring mode" "$work/decode2.txt"
grep -q "variable 2 'sine' type 2" "$work/decode2.txt"
grep -q " clock 0x00000000 0xFB000000" "$work/decode.txt"
grep -q " sample 1 value " "$work/decode2.txt"
for d in "$work/decode.txt" "$work/decode2.txt"; do
  if grep -q "^problem:" "$d"; then
    echo "07-flash: flashdecode found problems" >&2
    exit 1
  fi
done
echo "07-flash: burned, listed and loaded; NV data saved and read back; recorder flushed and decoded"
