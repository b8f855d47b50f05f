#!/usr/bin/env bash
# The scene window driven with keys and menus in the desk: I and Alt+Enter in
# a scene view open the scene information and the view's properties from the
# desk's own message loop, and both close again; Scene > Information opens
# the dialog after the key, and F1 in it asks the desk for help 6224; the
# Simulation menu keeps Start and Stop beside its Sources popup, which lists
# the sources; a scene settings file with a scale of 1e30 is answered with a
# message naming the file, section and key, and the scene keeps its scale
# (run on the test build, no sanitizer report either).
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 29-desk-keys

mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp"
desk_box -1 -1 -1 1 1 1 >"$work/Library/Gostrel/vehicles/car.wrl"
desk_road "$work/road.wrl" Car:car
desk_motion "$work/motion.mdf" 1 5
desk_file_datapoint "$work/datapoints.ini" "$work/motion.mdf"
desk_bindings "$work/binding.esd" Car_MOV
printf '[Scene Settings]\nVERSION=1\n\n[MOVABLEBODY_1]\nName=Car_MOV\nSimulationDataIndex=0\nScaleX=1e30\nScaleY=50\n' \
  >"$work/big.esd"

status=0
out=$(desk_experiment "$work/exp" --idle 1 --notify 208 \
  --load-configuration "$work/datapoints.ini" \
  --add-scene "$work/road.wrl" --file-notification "$work/binding.esd" \
  --key I --ui record --ui close --ui record \
  --key alt+enter --ui record --open-menu View --ui close --open-menu View \
  --command 38736 --ui record --ui help --ui close \
  --open-menu Simulation \
  --file-notification "$work/big.esd" --save-experiment 2>&1) || status=$?
echo "$out"

# The Nth block of the menu NAME as printed (1-based).
menu() {
  awk -v want="menu bar \"$2\":" -v n="$1" '
    $0 == want { k++; inside = (k == n); next }
    inside && /^  / { print; next }
    { inside = 0 }' <<<"$out"
}
# The Nth recorded window state: its caption and whether it is shown.
recorded() {
  grep '^ui log: state window:' <<<"$out" | sed -n "$1p" |
    sed -E 's/.*;text: ([^;]*);.*;visible: ([01]);.*/\1 visible \2/'
}

! grep -E 'runtime error|AddressSanitizer|LeakSanitizer' <<<"$out" || fail "a sanitizer report"

# I: the scene information opens, and is closed again.
expect "$out" "key I translated"
[[ $(recorded 1) == "Scene Information visible 1" ]] || fail "I: $(recorded 1)"
[[ $(recorded 2) != "Scene Information visible 1" ]] || fail "the information did not close"
# Alt+Enter: the view's properties open; while they are, View > Properties
# is disabled, and enabled again once they are closed.
expect "$out" "key alt+enter translated"
[[ $(recorded 3) == "View Properties visible 1" ]] || fail "Alt+Enter: $(recorded 3)"
expect "$(menu 1 View)" '"&Properties	15210" (38500) disabled'
expect "$(menu 2 View)" '"&Properties	15210" (38500) enabled'
# Scene > Information after the key, and F1 in it.
[[ $(recorded 4) == "Scene Information visible 1" ]] || fail "Information: $(recorded 4)"
expect "$out" 'notification from Orbane.Component: code 7 help file "" id 6224'

# Start and Stop stay in the Simulation menu; the sources fill its popup.
simulation=$(menu 1 Simulation)
expect "$simulation" $'  "&Start\t100" (38714) enabled'
expect "$simulation" $'  "Sto&p\t200" (38715) disabled'
expect "$simulation" $'  "Sources\t500" enabled'
expect "$simulation" $'    "<None>\t100" (38717) enabled'
expect "$simulation" $'    "File : MDF : '"$work/motion.mdf"$'\t110" (38718) enabled checked'
expect "$simulation" $'    "&Customize...\t200" (38716)'
! grep -q '^  "<None>' <<<"$simulation" || fail "<None> took the place of Start: $simulation"

# The scale no int holds: said clearly, and the saved settings keep the
# default scale while the scale in range is taken.
expect "$out" "Settings file '$work/big.esd', section [MOVABLEBODY_1]: ScaleX=1e30 is out of range (-2147483520 to 2147483520); the value is not used."
esd=$(cat "$work/exp/Run.esd")
expect "$esd" "ScaleX=100.000000"
expect "$esd" "ScaleY=50.000000"
! grep 'korvant_hostdesk: --' <<<"$out" || fail "a step was refused"
[[ $status == 0 ]] || fail "the desk ended with $status"
echo "29-desk-keys: ok"
