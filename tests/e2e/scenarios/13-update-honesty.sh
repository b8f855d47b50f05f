#!/usr/bin/env bash
# Hosts report only what happened. Two update tools started at once on one
# update program (two LIN boards of a processor board, then two CAN modules
# of a prototyping unit): one updates its target, the other is refused, and
# only the target reported done holds the image. A board killed during an
# update is gone at once for the update tool, for boardview and for sarnic,
# and a board of its name starts again at once. A controller board whose
# start is held is named as such, a LIN flash file that cannot be written is
# refused at start, and the CAN module's flash is read as a CAN module's.
set -euo pipefail
source "$(dirname "$0")/../sarnic.sh"
source "$(dirname "$0")/../runners.sh"
require_tool 13-update-honesty octave-cli
runners_setup 13-update-honesty 30 alvor_galdir_fwprg cendracan_vexa_fwprg bremiccan_fwprg fwupdate \
  lib/sarnic.mex
images=$(dirname "$(find "$build" -path '*apps/lin/images/firmware.bin' | head -1)")
expected=$(find "$build" -path '*boards/prototyping/images/ffwcanvexa.flash' | head -1)
[[ -f "$images/firmware.bin" && -f "$expected" ]] ||
  { echo "13-update-honesty: generated images not found" >&2; exit 1; }
export KORVANT_REGISTRY="$work/registry"
fail() { echo "13-update-honesty: $*" >&2; exit 1; }

# Two fwupdate at once on board NAME for slots A and B; the runner is ended
# afterwards so that the boards save their flash files. Prints the slot
# reported done.
two_at_once() {
  local name=$1 a=$2 b=$3 sa=0 sb=0
  "$build/bin/fwupdate" --board "$name" --slot "$a" --timeout 90 > "$work/$name-$a.txt" 2>&1 & local pa=$!
  "$build/bin/fwupdate" --board "$name" --slot "$b" --timeout 90 > "$work/$name-$b.txt" 2>&1 & local pb=$!
  wait "$pa" || sa=$?
  wait "$pb" || sb=$?
  cat "$work/$name-$a.txt" "$work/$name-$b.txt" >&2
  kill "${runners[-1]}"; wait "${runners[-1]}" 2>/dev/null || true
  if (( sa == 0 && sb == 2 )); then
    grep -qE "another update is running|already has the destination" "$work/$name-$b.txt" || fail "slot $b: no refusal"
    echo "$a"
  elif (( sa == 2 && sb == 0 )); then
    grep -qE "another update is running|already has the destination" "$work/$name-$a.txt" || fail "slot $a: no refusal"
    echo "$b"
  else
    fail "two updates on $name ended with $sa and $sb: expected one done (0) and one refused (2)"
  fi
}

echo "== two updates at once: two LIN boards of one processor board"
"$build/bin/boardrunner" "$build/bin/alvor_galdir_fwprg" --name two --lin-board 4 \
  --lin-flash "$work/lin4.bin" --lin-board 5 --lin-flash "$work/lin5.bin" 2> "$work/runner-two.log" &
runners+=($!)
done_slot=$(two_at_once two 4 5)
other=$((9 - done_slot))
size=$(stat -c %s "$images/firmware.bin")
cmp -n "$size" "$work/lin$done_slot.bin" "$images/firmware.bin" || fail "LIN board $done_slot reported done but lacks the firmware"
if [[ -f "$work/lin$other.bin" ]] && cmp -s -n "$size" "$work/lin$other.bin" "$images/firmware.bin"; then
  fail "LIN board $other was programmed though its update was refused"
fi
echo "LIN board in slot $done_slot updated, slot $other refused and untouched"

echo "== two updates at once: two CAN modules of one prototyping unit"
"$build/bin/boardrunner" "$build/bin/cendracan_vexa_fwprg" --name unit --no-pace \
  --module 3:64:1 --module 5:64:1 --can-flash "3:$work/module3.bin" --can-flash "5:$work/module5.bin" \
  2> "$work/runner-unit.log" &
runners+=($!)
done_slot=$(two_at_once unit 3 5)
other=$((8 - done_slot))
cmp -n $((0x3FFF0)) "$work/module$done_slot.bin" "$expected" || fail "module $done_slot reported done but lacks the image"
cmp -s -n $((0x3FFF0)) "$work/module$other.bin" "$expected" && fail "module $other was programmed though its update was refused"
"$build/bin/fwupdate" --inspect-flash "$work/module$done_slot.bin" --expect "$expected" | tee "$work/inspect.txt"
grep -qx "CAN module flash (256 KB)" "$work/inspect.txt" || fail "the module's flash was not read as a CAN module's"
grep -qx "flash version word 0x0991, burn count 8" "$work/inspect.txt" || fail "wrong version or burn count"
grep -qx "flash equals the image" "$work/inspect.txt" || fail "the module's flash differs from the image"
echo "CAN module in slot $done_slot updated, slot $other refused and untouched"

echo "== a board killed during an update is gone for fwupdate, boardview and sarnic"
# The slave's flash programmer hangs (its flag stays 1): the update stays
# under way until the board is killed.
"$build/bin/boardrunner" "$build/bin/alvor_galdir_fwprg" --name lin0 --lin-board 4 \
  --lin-fault flag-stuck 2> "$work/runner-lin0.log" &
runners+=($!)
$view lin0 --wait-board --messages > /dev/null
sarnic_preload
cd "$work"
sarnic_octave 13-update-honesty "
sarnic('selectboard', 'lin0');
printf('application running: %d\n', sarnic('isapplrunning'));
system('( \"$build/bin/fwupdate\" --board lin0 --slot 4 --timeout 90 > update.txt 2>&1; s=\$?; date +%s.%N > update.end; echo \$s > update.status ) &');
while ~exist('update.txt', 'file') || isempty(strfind(fileread('update.txt'), 'destination')), pause(0.02); end
[~, pid] = system('sed -n s/^pid=//p \"$KORVANT_BOARDS/lin0/description\"');
pid = strtrim(pid);
system(['date +%s.%N > killed.at; kill -9 ' pid]);
% kill returns before the process is gone: ask until sarnic says it is not
% running, for at most 5 s, and say how long that took.
t = tic; r = sarnic('isapplrunning'); while r && toc(t) < 5, pause(0.01); r = sarnic('isapplrunning'); end
printf('sarnic isapplrunning after the kill: %d in %.2f s\n', r, toc(t));
t = tic; [s, out] = system('\"$build/bin/boardview\" lin0 --state'); printf('boardview --state: exit %d in %.2f s: %s', s, toc(t), out);
while ~exist('update.status', 'file') || isempty(fileread('update.status')), pause(0.02); end
printf('fwupdate ended with %s after %.2f s\n', strtrim(fileread('update.status')), ...
       str2double(fileread('update.end')) - str2double(fileread('killed.at')));
try, sarnic('getapplinfo'); catch e, printf('%s\n', e.message); end
"
cd - > /dev/null
cat "$work/update.txt"
grep -q "application running: 1" "$work/out.txt" || fail "sarnic did not see the board run"
within_2s() { awk -v t="$1" 'BEGIN { exit !(t < 2.0) }'; }
t=$(sed -n 's/^sarnic isapplrunning after the kill: 0 in \([0-9.]*\) s$/\1/p' "$work/out.txt")
[[ -n "$t" ]] && within_2s "$t" || fail "sarnic did not answer 'not running' within 2 s"
t=$(sed -n 's/^boardview --state: exit 1 in \([0-9.]*\) s: board lin0: gone.*/\1/p' "$work/out.txt")
[[ -n "$t" ]] && within_2s "$t" || fail "boardview --state did not say 'gone' within 2 s"
t=$(sed -n 's/^fwupdate ended with 1 after \([0-9.]*\) s$/\1/p' "$work/out.txt")
[[ -n "$t" ]] && within_2s "$t" || fail "fwupdate did not fail within 2 s"
grep -q "stopped during the update: its process [0-9]* is gone" "$work/update.txt" || fail "fwupdate did not name the dead board"
grep -q "Sarnic  103 > No real-time program running on board 'lin0'." "$work/out.txt" || fail "sarnic's getapplinfo did not say 103"
wait "${runners[-1]}" 2>/dev/null || true

echo "== started again at once under the same name"
"$build/bin/boardrunner" "$build/bin/alvor_galdir_fwprg" --name lin0 --lin-board 4 2> "$work/runner-lin0b.log" &
runners+=($!)
$view lin0 --wait-board --state | tee "$work/again.txt"
grep -q "board lin0: state 1" "$work/again.txt" || fail "the board did not start again"
$view lin0 --stop --wait-gone

echo "== a controller board's held start is named"
"$build/bin/boardrunner" "$build/bin/bremiccan_fwprg" --name held --host-ack 2> "$work/runner-held.log" &
runners+=($!)
status=0
"$build/bin/fwupdate" --board held --timeout 60 > "$work/held.txt" 2>&1 || status=$?
cat "$work/held.txt"
(( status == 2 )) || fail "fwupdate on a held start ended with $status, expected 2"
grep -q "the board's start is held at boot state 0x08: give --debug-mode or acknowledge" "$work/held.txt" ||
  fail "the held start was not named"
$view held --stop --wait-gone

echo "== a LIN flash file that cannot be written is refused at start"
status=0
"$build/bin/boardrunner" "$build/bin/alvor_galdir_fwprg" --name badflash --lin-board 4 \
  --lin-flash "$work/missing/dir/lin.bin" 2> "$work/runner-bad.log" || status=$?
(( status != 0 )) || fail "the runner accepted an unwritable flash file"
grep -q "cannot write the flash file $work/missing/dir/lin.bin" "$work/runner-bad.log" || fail "no reason given"
[[ ! -e "$KORVANT_BOARDS/badflash" ]] || fail "the refused board left its folder"
echo "13-update-honesty: passed"
