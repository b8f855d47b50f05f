#!/usr/bin/env bash
# The navigator in the headless desk: the desk opens a scene with a car and a
# trailer, creates the default observers (Driver and Chase, attached to the
# car through the assignment dialog) and prints the component's navigator
# tree: the "Views", "Observers" and "Movable Objects" groups with their
# entries, images and the active view's mark. Through the context menus it
# then switches the top-left view to the Chase observer (the view's menu lists
# the selectable observers, the current one checked), makes the top-right
# view the active one and flies it to the trailer ("Fly to Object" of the
# trailer's menu, whose default entry it is), prints the tree again (the
# marks moved) and the measures of the views' pictures before and after: the
# top-left view now follows the car, the top-right view has the trailer
# filling its middle. A double click on the Driver observer then shows it in
# the active view (its mark in the tree). A path or a menu entry that is not there fails the
# desk with a message naming it.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 29-scene-navigator
desk_component_copy
mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp" "$work/before" "$work/after"

desk_box -1 -1 -1 1 1 1 >"$work/Library/Gostrel/vehicles/car.wrl"
# The trailer stands 6 units away from the car (its model is placed there: a
# movable object's pose starts at the identity).
desk_box -2 4.5 -1 2 7.5 1 >"$work/Library/Gostrel/vehicles/trailer.wrl"
desk_road "$work/road.wrl" Car:car Trailer:trailer

run() {
  desk_experiment "$work/exp" --idle 1 \
    --notify 208 --ui answer:2 --add-scene "$work/road.wrl" --size 800x600 "$@"
}

status=0
out=$(run --ui answer:1 --ui 'modal:pick:6528:Car_MOV;click:OK' --command 38741 \
  --key ctrl+4 --tree --snapshot "$work/before" --menu '' \
  --menu 'Views/Top Left:Chase' --tree \
  --click 2 --menu 'Movable Objects/Trailer_MOV:Fly to Object' --tree \
  --snapshot "$work/after" --dblclick 'Observers/Driver' --tree \
  --close-experiment 2>"$work/err") || status=$?
echo "$out"
cat "$work/err" >&2
# Without the component's tree there is nothing to work.
if line=$(grep -m1 '^navigator: ' <<<"$out"); then
  fail "the desk made no navigator tab: ${line#navigator: }"
fi
[[ ${status:-0} -eq 0 ]] || fail "the desk failed (status $status)"
# The tree of the scene: groups, objects, images, the active view's mark.
tree1=$(awk '/^tree:$/ { n++ } n == 1 && /^tree: / { print }' <<<"$out")
[[ -n "$tree1" ]] || fail "no tree printed"
expect "$tree1" 'tree: "Views" image 4 overlay 0'
expect "$tree1" 'tree:   "Top Left" image 3 overlay 3'
expect "$tree1" 'tree:   "Top Right" image 3 overlay 0'
expect "$tree1" 'tree: "Observers" image 7 overlay 0'
expect "$tree1" 'tree:   "Driver" image 2'
expect "$tree1" 'tree:   "Chase" image 2 overlay 0'
expect "$tree1" 'tree: "Atmospherics" image 5'
expect "$tree1" 'tree: "Lights" image 6'
expect "$tree1" 'tree: "Movable Objects" image 9 overlay 0'
# Bodies without motion data carry overlay 1.
expect "$tree1" 'tree:   "Car_MOV" image 10 overlay 1'
expect "$tree1" 'tree:   "Trailer_MOV" image 10 overlay 1'
expect "$tree1" 'tree: "Static Objects" image 8'
refuse "$tree1" "No scene open!"
# A right click below the entries: only the desk's own entry.
menu=$(awk '/^menu "":$/ { on = 1; next } on && /^  / { print; next } { on = 0 }' <<<"$out")
[[ "$menu" == '  "&Hide Navigator" (59650) enabled' ]] ||
  fail "the menu of the empty space holds more than the desk's entry: $menu"
# The view's menu: its properties, then the selectable observers (the view's
# own checked), then the desk's entry.
menu=$(awk '/^menu "Views\/Top Left":$/ { on = 1; next } on && /^  / { print; next } { on = 0 }' \
  <<<"$out")
expect "$menu" '"&Properties" (38723) enabled'
expect "$menu" '"Free1" (1) enabled checked'
expect "$menu" '"Chase" (4) enabled'
refuse "$menu" '"Chase" (4) enabled checked'
expect "$menu" '"&Hide Navigator" (59650) enabled'
expect "$out" 'menu "Views/Top Left": chose "Chase"'
# Chase is now the active view's camera.
tree2=$(awk '/^tree:$/ { n++ } n == 2 && /^tree: / { print }' <<<"$out")
expect "$tree2" 'tree:   "Chase" image 2 overlay 3'
# The trailer's menu: Fly to Object first and default, then its properties.
menu=$(awk '/^menu "Movable Objects\/Trailer_MOV":$/ { on = 1; next } on && /^  / { print; next } { on = 0 }' \
  <<<"$out")
expect "$menu" '"&Fly to Object" (38727) enabled default'
expect "$menu" '"&Properties" (38723) enabled'
expect "$out" 'menu "Movable Objects/Trailer_MOV": chose "Fly to Object"'
# The top-right view is active now: the marks moved.
tree3=$(awk '/^tree:$/ { n++ } n == 3 && /^tree: / { print }' <<<"$out")
expect "$tree3" 'tree:   "Top Left" image 3 overlay 0'
expect "$tree3" 'tree:   "Top Right" image 3 overlay 3'
expect "$tree3" 'tree:   "Chase" image 2 overlay 0'
# A double click on an observer shows it in the active view.
expect "$out" 'double-clicked "Observers/Driver"'
tree4=$(awk '/^tree:$/ { n++ } n == 4 && /^tree: / { print }' <<<"$out")
expect "$tree4" 'tree:   "Driver" image 2 overlay 3'

for v in Top_Left Top_Right; do
  for step in before after; do
    [[ -s "$work/$step/$v.png" ]] || fail "no $step picture of $v"
    m=$(/usr/bin/python3 "$e2e/png.py" "$work/$step/$v.png")
    echo "$v $step: $m"
    eval "m_${v}_${step}=\"\$m\""
  done
done
! cmp -s "$work/before/Top_Left.png" "$work/after/Top_Left.png" ||
  fail "the top-left view did not change to the Chase observer"
! cmp -s "$work/before/Top_Right.png" "$work/after/Top_Right.png" ||
  fail "the top-right view did not fly"
/usr/bin/python3 - "$m_Top_Left_after" "$m_Top_Right_before" "$m_Top_Right_after" <<'PY' >"$work/check.txt" 2>&1 ||
  fail "the pictures do not show the views' new cameras: $(tail -1 "$work/check.txt")"
import sys
def parse(s):
    parts = s.split()
    w, h = map(int, parts[0].split("x"))
    return w, h, float(parts[2]), float(parts[4]), float(parts[5]), int(parts[7]), int(parts[8])
chase, right0, right1 = (parse(a) for a in sys.argv[1:])
assert chase[2] > 0.005, "the Chase observer shows nothing: %s" % (chase,)
w, h, cover, cx, cy, bw, bh = right1
assert cover > 0.1, "the trailer does not fill the flown view: coverage %s" % cover
assert abs(cx - w / 2) < w * 0.15 and abs(cy - h / 2) < h * 0.15, \
    "the trailer is not in the middle of the flown view: centroid %s %s of %sx%s" % (cx, cy, w, h)
# The car shows a square end, the trailer an end of 3 by 2.
assert max(bw, bh) > 1.3 * min(bw, bh), "the flown view shows no trailer: a %sx%s box" % (bw, bh)
PY

# A path or an entry that is not there is named, and fails the desk.
status=0
err=$(run --menu 'Observers/Nobody:Properties' 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "a missing entry should end the desk with status 1, not $status"
expect "$err" '--menu Observers/Nobody: no entry "Nobody" under "Observers" of the navigator'
status=0
err=$(run --menu 'Movable Objects/Car_MOV:Explode' 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "a missing menu entry should end the desk with status 1, not $status"
expect "$err" 'the context menu has no entry "Explode" (entries: "Fly to Object", "Properties"'
status=0
err=$(run --dblclick 'Lights/Sun' 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "a missing double-click entry should end the desk with status 1"
expect "$err" '--dblclick Lights/Sun: no entry "Sun" under "Lights"'
echo "29-scene-navigator: ok"
