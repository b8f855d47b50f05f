#!/usr/bin/env bash
# The motion player panel in the desk, worked as a user works it: the desk
# shows the component's control bars (the player bar floats where the user
# left it), a motion data file is the source, the player starts and stops.
# While it plays the panel's frame number changes at most once per 300 ms
# tick; after the stop the next tick shows the final frame. The replay
# buttons (held ones too) and the frame number then move through the
# buffered frames, and help and Escape in the panel behave.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 29-desk-player

# Where the user left the player bar: floating at 100,100.
cat >"$work/registry" <<'REG'
[HKEY_CURRENT_USER\Software\Korvant\Vistrel\Orbane ControlBars\Motion Player\Window Position]
"Left"=dword:00000064
"Top"=dword:00000064
"Right"=dword:00000190
"Bottom"=dword:000000dc
"Docked"=dword:00000000
"Float In Main Window"=dword:00000000
"DockbarID"=dword:ffffffff
"Show/Hide Automatism"=dword:00000001
REG
# One body, five frames.
desk_motion "$work/motion.mdf" 1 5
desk_file_datapoint "$work/exp.esd" "$work/motion.mdf"

# Every step is one idle call of the desk and 250 ms of its clock: the
# player polls one frame per step while it runs.
out=$(desk_component --show-bars \
  --load-configuration "$work/exp.esd" --idle 1 \
  --command 38714 --ui record:6280 --ui record:6280 --ui record:6280 \
  --command 38715 --ui record:6280 --ui record:6280 --ui record:6241 \
  --ui click:38745 --ui record:6280 \
  --ui type:6280:3 --ui key:6280:13 --ui click:38748 --ui record:6280 \
  --ui key:6280:27 --ui record:6280 \
  --ui click:38745 --ui press:38753 --ui record:6280 --ui record:6280 --ui release:38753 \
  --ui record:6280 --ui record:6280 --ui press:38752 --ui release:38752 --ui record:6280 \
  --ui help 2>&1)
echo "$out"
expect "$out" "control bar shown: Motion Player"
frames=$(grep -o 'ui log: state 6280: exists: 1;class: EDIT;id: 6280;text: [0-9]*' <<<"$out" |
  sed 's/.*text: //' | tr '\n' ' ')
# Playing: 1 shown at once, 2 held back until the tick, 3; stopped: the tick
# shows the final frame 4. Then first frame, 3 typed, next frame, Escape.
# Then from the first frame "next" held down over two steps runs to 3 and
# stops at 4 when let go; "previous" pressed and let go steps back to 3.
[[ "$frames" == "1 1 3 3 4 1 4 4 2 3 4 4 3 " ]] || fail "the panel showed the frames $frames"
expect "$out" "item: File : MDF : motion.mdf"
expect "$out" 'notification from Orbane.Component: code 7 help file "" id 6205'
if grep -q 'korvant_hostdesk: --ui' <<<"$out"; then
  fail "a step in the panel was refused"
fi
echo "29-desk-player: ok"
