#!/usr/bin/env bash
# VRML97 models as real tools write them load and render, each defect named
# with its file and line: a panel of 16 faces whose Color holds 4 colours
# (an exporter's short list) shows those 4 faces red and the other 12 in the
# material's green; a lamp whose Script names the Transform around it
# renders its blue box and names the script as not drawn. A group that
# contains itself outside a Script stays refused with its line. The pictures
# are kept as pictures/42-vrml-as-found-panel.png and
# pictures/42-vrml-as-found-lamp.png in the build folder.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 42-vrml-as-found
pictures=${KORVANT_PICTURES:-$build/pictures}
mkdir -p "$pictures"

# The observer (see view.ini) sees VRML's +Y up, +X toward it and +Z to the
# left. The panel: 5 x 5 points in the plane x = 0 facing the observer, 16
# faces row by row from the top; the Color has colours for the top row only.
steps=(1 0.5 0 -0.5 -1) points="" index=""
for i in 0 1 2 3 4; do
  for j in 0 1 2 3 4; do
    points+="0 ${steps[i]} ${steps[j]}, "
  done
done
for i in 0 1 2 3; do
  for j in 0 1 2 3; do
    a=$((i * 5 + j))
    index+="$a $((a + 5)) $((a + 6)) $((a + 1)) -1, "
  done
done
cat >"$work/panel.wrl" <<WRL
#VRML V2.0 utf8
# A panel as an exporter writes it: one colour for each face of the top row.
Transform { translation 0 1 0 children Shape {
  appearance Appearance { material Material { diffuseColor 0 1 0 emissiveColor 0.1 0.1 0.1 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ $points ] }
    coordIndex [ $index ]
    color Color { color [ 1 0 0, 1 0 0, 1 0 0, 1 0 0 ] }
    colorPerVertex FALSE
  } } }
WRL
cat >"$work/lamp.wrl" <<'WRL'
#VRML V2.0 utf8
# A lamp whose script reaches the Transform it sits in.
DEF Lamp Transform { translation 0 1 0 children [
  Shape {
    appearance Appearance { material Material { diffuseColor 0 0 1 emissiveColor 0.1 0.1 0.1 } }
    geometry Box { size 2 2 2 } }
  DEF Blink Script {
    field SFNode lamp USE Lamp
    eventIn SFBool set_on
    url "javascript: function set_on(on) { }"
  }
] }
WRL
# The free observer stands 10 units back on -X at the models' middle height,
# looking along +X with +Z up (as scenario 41's does).
cat >"$work/view.ini" <<'INI'
[Scene Settings]
VERSION=1
LastPositionFreeObserver1=-10.000000 0.000000 1.000000
LastOrientationFreeObserver1=0.500000 -0.500000 0.500000 -0.500000
INI
printf '0 0 0 0\n' >"$work/frame.txt"

# Counts the pixels of each pure colour in a picture, with their centroid,
# and checks them with the Python expression in $2 (c: name -> (n, x, y)).
judge() {
  /usr/bin/python3 - "$e2e" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import png

w, h, rows = png.read(sys.argv[2])
spots = {}
for y, line in enumerate(rows):
    for x in range(w):
        r, g, b = line[3 * x:3 * x + 3]
        hi, lo = 150, 90
        name = ("red" if r > hi and g < lo and b < lo else
                "green" if g > hi and r < lo and b < lo else
                "blue" if b > hi and r < lo and g < lo else None)
        if name:
            n, sx, sy = spots.get(name, (0, 0, 0))
            spots[name] = (n + 1, sx + x, sy + y)
c = {k: (n, sx / n, sy / n) for k, (n, sx, sy) in spots.items()}
print(" ".join("%s %d at %.0f,%.0f" % ((k,) + v) for k, v in sorted(c.items())))
count = lambda name: c.get(name, (0,))[0]
exec(sys.argv[3])
PY
}

out=$("$play" --model "$work/panel.wrl" --static Panel --load "$work/view.ini" \
  --frames "$work/frame.txt" --snapshot "$work/panel.png" --size 320x200 --view Free1 2>&1) ||
  fail "the panel with a short colour list is refused: $out"
echo "$out"
expect "$out" "panel.wrl:5: the Color holds 4 colours for 16 faces: the rest take the material's colour"
cp "$work/panel.png" "$pictures/42-vrml-as-found-panel.png"
judge "$work/panel.png" '
assert count("red") > 1000, "the top row is not red"
assert count("green") > 2 * count("red"), "the other faces do not keep the material colour"
assert c["red"][2] < c["green"][2], "the red faces are not above the green ones"
assert count("blue") < 50, "blue on the panel"
' || fail "the picture does not show the top row red and the rest in the material's green"

out=$("$play" --model "$work/lamp.wrl" --static Lamp --load "$work/view.ini" \
  --frames "$work/frame.txt" --snapshot "$work/lamp.png" --size 320x200 --view Free1 2>&1) ||
  fail "the lamp whose script names its Transform is refused: $out"
echo "$out"
expect "$out" "lamp.wrl:7: Script is not drawn"
refuse "$out" "USE of"
cp "$work/lamp.png" "$pictures/42-vrml-as-found-lamp.png"
judge "$work/lamp.png" '
assert count("blue") > 3000, "the lamp box is not drawn"
assert count("red") + count("green") < 50, "other colours on the lamp"
' || fail "the picture does not show the lamp's blue box"

# Outside a Script, a node that contains itself is no model.
printf '#VRML V2.0 utf8\nDEF Loop Group { children [\n  USE Loop ] }\n' >"$work/loop.wrl"
out=$("$play" --model "$work/loop.wrl" --static Loop --frames "$work/frame.txt" 2>&1) || true
expect "$out" "loop.wrl:3: USE of \"Loop\" inside the node it names: a node cannot contain itself"
echo "42-vrml-as-found: ok"
