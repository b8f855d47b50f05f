#!/usr/bin/env bash
# The configuration dialogs in the headless desk: with the car scene open,
# "Create Default Observers" (menu command 38741) reads the default
# observers beside the component and asks, in the modal "Observer
# Assignment" dialog, which movable object they follow: the desk picks the
# car and presses OK. The view's "Properties" (38500) opens the "View
# Properties" dialog of the active (top-left) view, where the desk types a
# view angle of 30 degrees and presses OK. Saving the experiment writes both
# into the ".esd": the new observers attached to the car and the view's angle
# (0.523599 rad; the other views keep 45 degrees, 0.785398 rad). A second run
# cancels the assignment (the observers come without a body) and types an
# angle outside 20 to 60 degrees, which the dialog refuses (the view keeps its
# angle).
#
# The component reads "DefaultObservers.ini" from its own folder, so the
# scenario runs a copy of the component library in a folder of its own with
# the file beside it (the other libraries are linked there).
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 29-scene-dialogs
# The value of KEY in [SECTION] of an ini file.
value() { awk -v s="[$2]" -v k="$3" -F= '
  /^\[/ { in_s = ($0 == s) } in_s && $1 == k { sub(/\r$/, "", $2); print $2; exit }' "$1"; }

desk_component_copy
mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp" "$work/exp2"

desk_box -1 -1 -1 1 1 1 >"$work/Library/Gostrel/vehicles/car.wrl"
desk_road "$work/road.wrl" Car:car

# The scene comes with the question whether to create the default observers:
# Cancel (2) there; the menu command asks again: OK (1).
run() {
  local exp=$1
  shift
  desk_experiment "$exp" --idle 1 \
    --notify 208 --ui answer:2 --add-scene "$work/road.wrl" "$@"
}

out=$(run "$work/exp" --ui answer:1 --ui 'modal:pick:6528:Car_MOV;click:OK' --command 38741 \
  --command 38500 --ui type:6223:30 --ui click:OK --save-experiment --close-experiment)
echo "$out"
expect "$out" "ui log: modal: Observer Assignment"
expect "$out" "ui log: modal ended: Observer Assignment: 1"
expect "$out" "after close: documents 0"
refuse "$out" "script error"
esd="$work/exp/Run.esd"
[[ -s "$esd" ]] || fail "the experiment's .esd was not written"
cat "$esd"
[[ "$(value "$esd" OBSERVER_1 Name)" == Driver ]] || fail "OBSERVER_1 is not the Driver"
[[ "$(value "$esd" OBSERVER_2 Name)" == Chase ]] || fail "OBSERVER_2 is not the Chase observer"
for n in 1 2; do
  [[ "$(value "$esd" OBSERVER_$n ConnectedBody)" == Car_MOV ]] ||
    fail "OBSERVER_$n is not attached to the car"
done
[[ "$(value "$esd" OBSERVER_2 FollowMode)" == Follow_Translation ]] || fail "the Chase lost its mode"
[[ "$(value "$esd" 3DVIEW_1 ViewAngle)" == 0.523599 ]] || fail "the top-left view's angle is not 30 degrees"
for n in 2 3 4; do
  [[ "$(value "$esd" 3DVIEW_$n ViewAngle)" == 0.785398 ]] || fail "view $n's angle changed"
done

# Closing the assignment (it has no Cancel button) is a cancel: the
# observers come, attached to nothing. An angle
# of 70 degrees is refused with the range and OK does not close the dialog;
# Cancel then leaves the view at 45 degrees.
out=$(run "$work/exp2" --ui answer:1 --ui 'modal:close' --command 38741 \
  --command 38500 --ui type:6223:70 --ui answer:1 --ui click:OK --ui click:Cancel \
  --save-experiment --close-experiment)
echo "$out"
expect "$out" "ui log: modal ended: Observer Assignment: 2"
refuse "$out" "script error"
expect "$out" "Please enter a value between 20 and 60."
esd="$work/exp2/Run.esd"
[[ -s "$esd" ]] || fail "the second experiment's .esd was not written"
[[ "$(value "$esd" OBSERVER_1 Name)" == Driver ]] || fail "the cancelled assignment lost the observers"
[[ -z "$(value "$esd" OBSERVER_1 ConnectedBody)" ]] ||
  fail "a cancelled assignment attached the observers"
[[ "$(value "$esd" 3DVIEW_1 ViewAngle)" == 0.785398 ]] || fail "a refused angle reached the view"
echo "29-scene-dialogs: ok"
