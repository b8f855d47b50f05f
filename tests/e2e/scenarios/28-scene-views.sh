#!/usr/bin/env bash
# The scene window in the headless desk: the desk adds a scene-tool scene
# with a car to its experiment; the component shows it in a child frame of
# four views, which the 200 ms layout timer lays out from the stored shares
# (a new scene: the top-left view alone). Ctrl+4 shows the four views, a
# click activates the bottom-right one, W switches the scene to wire frames
# (Shift+W is not translated), the desk writes a picture per shown view,
# Ctrl+1 shows the active view alone, and saving the experiment keeps the
# layout and the views in the ".esd". A second run gives the three other
# views the second free observer (a settings file the experiment reports),
# drags with the left button in the top-left view and pictures the views
# before and after: only the dragged view's camera moved.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 28-scene-views

mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp" "$work/four" "$work/one" \
  "$work/exp2" "$work/before" "$work/after"
desk_box -1 -1 -1 1 1 1 >"$work/Library/Gostrel/vehicles/car.wrl"
desk_road "$work/road.wrl" Car:car

out=$(desk_experiment "$work/exp" --idle 1 \
  --notify 208 --add-scene "$work/road.wrl" --size 800x600 \
  --key ctrl+4 --click 4 --key w --key shift+w --snapshot "$work/four" \
  --key ctrl+1 --snapshot "$work/one" --save-experiment --close-experiment)
echo "$out"
expect "$out" "after add: documents 1"
# A new scene: the top-left view alone, the others hidden and disabled.
expect "$out" 'view 1 "Top Left" at 0,0 size 800x600 enabled active'
expect "$out" 'view 4 "Bottom Right" at 0,0 size 0x0 disabled'
# Ctrl+4: four equal views; the click makes the bottom-right one active.
expect "$out" 'view 2 "Top Right" at 400,0 size 400x300 enabled'
expect "$out" 'view 4 "Bottom Right" at 400,300 size 400x300 enabled active'
expect "$out" "key w translated"
expect "$out" "key shift+w not translated"
expect "$out" "snapshots 4"
expect "$out" "snapshots 1"
for v in Top_Left Top_Right Bottom_Left Bottom_Right; do
  [[ -s "$work/four/$v.png" ]] || fail "no picture of $v"
done
[[ -s "$work/one/Bottom_Right.png" ]] || fail "no picture of the view shown alone"
[[ ! -e "$work/one/Top_Left.png" ]] || fail "a hidden view was pictured"
expect "$out" "after close: documents 0"
esd=$(cat "$work/exp/Run.esd")
expect "$esd" "SplitterPosX="
expect "$esd" "[3DVIEW_1]"
expect "$esd" "Name=Top Left"
expect "$esd" "[3DVIEW_4]"
expect "$esd" "AssignedObserver="
expect "$esd" "LastGlobalRenderMode=WireFrame"

# The second run: views 2 to 4 look through Free2, view 1 through Free1.
sed -e 's/^LastGlobalRenderMode=.*/LastGlobalRenderMode=Gouraud/' "$work/exp/Run.esd" | awk '
  /^\[3DVIEW_[234]\]/ { other = 1 } /^\[3DVIEW_1\]/ { other = 0 }
  /^AssignedObserver=/ && other { print "AssignedObserver=Free2"; next } { print }' \
  >"$work/views.esd"
grep -q "AssignedObserver=Free2" "$work/views.esd" || fail "could not prepare the view settings"
out=$("$desk" --component Orbane.Component \
  --experiment "$work/exp2" --experiment-name Run.exp \
  --library "$work/Library/Gostrel" --temp "$work/temp" --idle 1 \
  --notify 208 --add-scene "$work/road.wrl" --size 800x600 \
  --file-notification "$work/views.esd" --key ctrl+4 --snapshot "$work/before" \
  --drag 1:200,150:300,190:12 --snapshot "$work/after" --close-experiment)
echo "$out"
expect "$out" "drag 1:200,150:300,190:12 done"
expect "$out" 'view 1 "Top Left" at 0,0 size 400x300 enabled active'
expect "$out" "snapshots 4"
for v in Top_Left Top_Right Bottom_Left Bottom_Right; do
  [[ -s "$work/before/$v.png" && -s "$work/after/$v.png" ]] || fail "no pictures of $v"
done
! cmp -s "$work/before/Top_Left.png" "$work/after/Top_Left.png" ||
  fail "the dragged view's picture did not change"
for v in Top_Right Bottom_Left Bottom_Right; do
  cmp -s "$work/before/$v.png" "$work/after/$v.png" || fail "the picture of $v changed"
done
# A malformed drag is refused with the form it expects.
if err=$("$desk" --component Orbane.Component --drag 1:200,150:300 2>&1); then
  fail "a malformed --drag was accepted"
fi
expect "$err" "--drag expects VIEW:X0,Y0:X1,Y1:FRAMES"
echo "28-scene-views: ok"
