#!/usr/bin/env bash
# The processor board's flash outlives the board process: the board runner
# starts alvor_flash_fwprg with its flash kept in a file; the program burns
# itself to application position 1. flashdecode lists the APPL chain and its
# header. The next run (a power cycle) scans the flash, loads the
# application back and finds board memory, configuration words and slave
# firmware as burned.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
src=$(cd "$(dirname "$0")/../../.." && pwd)
for tool in boardrunner boardview alvor_flash_fwprg; do
  if [[ ! -x "$build/bin/$tool" ]]; then
    echo "07-flash: $build/bin/$tool was not built" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/flash_demo.XXXXXX)
runner=""
cleanup() {
  if [[ -n "$runner" ]] && kill -0 "$runner" 2>/dev/null; then
    kill "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export KORVANT_BOARDS="$work/boards"
view="$build/bin/boardview --timeout 60"
image="$work/flash.img"

run_once() {
  "$build/bin/boardrunner" "$build/bin/alvor_flash_fwprg" --name flash0 --flash "$image" \
    2>> "$work/runner.log" &
  runner=$!
  $view flash0 --wait-board --wait-message "$1" --messages | tee -a "$work/view.txt"
  $view flash0 --reset --wait-gone
  wait "$runner" || true
  runner=""
}

echo "== burn"
run_once "burned to application position 1"
/usr/bin/python3 "$src/tools/flashdecode/flashdecode.py" --check "$image" | tee "$work/decode.txt"
echo "== load after a power cycle"
run_once "loaded application position 1"

grep -q "info 0/1: alvor_flash_fwprg: burned to application position 1." "$work/view.txt"
grep -q "info 0/3: alvor_flash_fwprg: loaded application position 1, 0 words differ." "$work/view.txt"
grep -q "APPL application 1: 0 1 2 3 4$" "$work/decode.txt"
grep -q "name 'alvor_flash_fwprg' date '20261217'" "$work/decode.txt"
grep -q "slvfw_length 6000" "$work/decode.txt"
if grep -q "^problem:" "$work/decode.txt"; then
  echo "07-flash: flashdecode found problems" >&2
  exit 1
fi
echo "07-flash: burned, listed and loaded"
