#!/usr/bin/env bash
# Pictures of a scene: korvant_scene_play drives a car past a house, seen by
# a chase observer that follows the car 12 units behind and 3 above, and
# writes a snapshot before and after; both pictures are decoded with Python's
# zlib and struct. Before, the house stands ahead of the car (12 polygons
# drawn); after, it lies behind the chase camera (only the car's 6 are drawn,
# the culled house is not counted), and the pictures' coverage and centroid
# must show that. The chase observer is the view's observer and so carries
# the head light: no face it sees is left pure black. The pictures are kept
# as pictures/25-scene-render-before.png and -after.png in the build folder.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 25-scene-render
# Both pictures stay in the build folder's pictures/ (or KORVANT_PICTURES).
pictures=${KORVANT_PICTURES:-$build/pictures}
mkdir -p "$pictures"

# A box car of six faces, 4 x 2 x 1.5.
cat >"$work/car.nff" <<'NFF'
nff
version 3.0
car
8
0 0 0
4 0 0
4 2 0
0 2 0
0 0 1.5
4 0 1.5
4 2 1.5
0 2 1.5
6
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 1 2 6 5
4 2 3 7 6
4 3 0 4 7
NFF
printf -- '-10 -5 0 0\n' >"$work/before.txt"
printf -- '-10 -5 0 0\n5 -5 0 0\n20 -5 0 0\n' >"$work/after.txt"
common=(--model "$work/car.nff" --movable Car:0 --static House
        --observer Chase:Follow_Translation:Car)

# The chase observer's offset goes through the scene settings, as a user
# sets it in the observer's dialog.
"$play" "${common[@]}" --frames "$work/before.txt" --save "$work/default.ini" >/dev/null
sed -e '/^Name=Chase/,/^$/{s/^OffsetTranslationX=.*/OffsetTranslationX=-12.000000/
s/^OffsetTranslationY=.*/OffsetTranslationY=1.000000/;s/^OffsetTranslationZ=.*/OffsetTranslationZ=3.000000/}' \
  "$work/default.ini" >"$work/chase.ini"
grep -q '^OffsetTranslationX=-12' "$work/chase.ini" || fail "no chase observer in the saved settings"

declare -A polygons=([before]=12 [after]=6)
for step in before after; do
  out=$("$play" "${common[@]}" --load "$work/chase.ini" --frames "$work/$step.txt" \
    --snapshot "$work/$step.png" --size 320x240 --view Chase)
  grep -q "snapshot $work/$step.png 320x240 view Chase polygons ${polygons[$step]}\$" <<<"$out" ||
    fail "no snapshot line with ${polygons[$step]} polygons: $out"
  m=$(/usr/bin/python3 "$e2e/png.py" "$work/$step.png")
  echo "$step: $m"
  eval "${step}_m=\"\$m\""
  cp "$work/$step.png" "$pictures/25-scene-render-$step.png"
done
/usr/bin/python3 - "$before_m" "$after_m" <<'PY' || fail "the pictures do not show the car passing the house"
import math, sys
def parse(s):
    parts = s.split()
    assert parts[0] == "320x240", s
    # The head light stands at the camera: every face it sees gets light.
    assert parts[10] == "0", "%s pure black pixels" % parts[10]
    return float(parts[2]), float(parts[4]), float(parts[5])
(c1, x1, y1), (c2, x2, y2) = parse(sys.argv[1]), parse(sys.argv[2])
assert 0.005 < c1 < 0.5 and 0.005 < c2 < 0.5, "coverage %s %s" % (c1, c2)
assert c2 < c1, "the house did not leave the picture: coverage %s then %s" % (c1, c2)
assert math.hypot(x2 - x1, y2 - y1) > 20, "centroid moved only %.1f %.1f pixels" % (x2 - x1, y2 - y1)
PY
echo "25-scene-render: ok"
