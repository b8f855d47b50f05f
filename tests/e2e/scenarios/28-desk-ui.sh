#!/usr/bin/env bash
# The headless desk works the component's windows as a user would: with the
# car scene open it answers the default-observer question with No, opens the
# scene information (menu command 38736), presses Update, notes what the
# information shows and presses OK. A step the user could not do (a button
# in a window that is gone) is reported and fails the desk.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 28-desk-ui

mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp"
cat >"$work/Library/Gostrel/vehicles/car.wrl" <<'WRL'
#VRML V2.0 utf8
Shape { geometry IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] } coordIndex [ 0 1 2 3 -1 ] } }
WRL
desk_road "$work/road.wrl" Car:car

run() {
  desk_experiment "$work/exp" --idle 1 \
    --notify 208 --ui answer:7 --add-scene "$work/road.wrl" \
    --command 38736 --ui record --ui click:Update --ui record:6291 --ui click:OK "$@"
}

out=$(run)
echo "$out"
expect "$out" "ui log: box: none Default Observer Creation: The following procedure"
expect "$out" "ui log: state window: exists: 1;class: #32770;id: 0;text: Scene Information;"
expect "$out" "Total number of polygons in the scene: 1 Polygons"

# OK closed the information: a further click has no window to go to.
status=0
err=$(run --ui click:OK 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "a refused step should end the desk with status 1, not $status"
expect "$err" '--ui click:OK: no window is open to look for "OK"'

# A step without an action is refused before the desk starts.
status=0
err=$("$desk" --component Orbane.Component --ui modal: 2>&1) || status=$?
[[ $status -ne 0 ]] || fail "an empty modal script should be refused"
expect "$err" "--ui expects VERB[:ARG]... or modal:ACTION[;ACTION]..."
echo "28-desk-ui: ok"
