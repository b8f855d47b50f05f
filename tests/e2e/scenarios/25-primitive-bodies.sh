#!/usr/bin/env bash
# A model made of VRML primitives (a green Box plate, a blue Cylinder, a
# white Sphere and a red Cone on top, stacked along VRML's +Y) plays as a
# movable body at the identity pose and stands as a static body; the default
# free observer looks at it from the side. Both pictures must show the stack
# the right way up (red above white above blue above green) and alike. A model
# with a misspelt node type is refused with its file and line, and a light in
# a model is named as not drawn. The pictures are kept as
# pictures/25-primitive-bodies-movable.png and -static.png in the build folder.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 25-primitive-bodies
pictures=${KORVANT_PICTURES:-$build/pictures}
mkdir -p "$pictures"

part() { # colour, translation, geometry
  printf 'Transform { translation %s children [ Shape {\n' "$2"
  printf '  appearance Appearance { material Material { diffuseColor %s emissiveColor %s } }\n' "$1" "$1"
  printf '  geometry %s } ] }\n' "$3"
}
{
  echo '#VRML V2.0 utf8'
  part "0 1 0" "0 0.1 0" "Box { size 1.6 0.2 1.6 }"
  part "0 0 1" "0 0.9 0" "Cylinder { radius 0.4 height 1.4 }"
  part "1 1 1" "0 1.9 0" "Sphere { radius 0.3 }"
  part "1 0 0" "0 2.6 0" "Cone { bottomRadius 0.4 height 0.8 }"
  echo 'DirectionalLight { direction 0 -1 0 }'
} >"$work/stack.wrl"
# The free observer stands 8 units back on -X at the stack's middle height,
# looking along +X with +Z up: the orientation a new scene's views start with.
cat >"$work/view.ini" <<'INI'
[Scene Settings]
VERSION=1
LastPositionFreeObserver1=-8.000000 0.000000 1.500000
LastOrientationFreeObserver1=0.500000 -0.500000 0.500000 -0.500000
INI
printf '0 0 0 0\n' >"$work/frame.txt"

for kind in movable static; do
  if [[ $kind == movable ]]; then body=(--movable Stack:0); else body=(--static Stack); fi
  out=$("$play" --model "$work/stack.wrl" "${body[@]}" --load "$work/view.ini" \
    --frames "$work/frame.txt" --snapshot "$work/$kind.png" --size 240x240 --view Free1 2>&1)
  grep -qF "stack.wrl:14: DirectionalLight is not drawn" <<<"$out" ||
    fail "the light of the $kind model is not named: $out"
  cp "$work/$kind.png" "$pictures/25-primitive-bodies-$kind.png"
done

/usr/bin/python3 - "$e2e" "$work/movable.png" "$work/static.png" <<'PY' || fail "the pictures do not show the stack upright in both"
import sys
sys.path.insert(0, sys.argv[1])
import png

def centres(path):
    w, h, rows = png.read(path)
    sums = {}
    for y, line in enumerate(rows):
        for x in range(w):
            r, g, b = line[3 * x:3 * x + 3]
            name = ("red" if r > 200 and g < 80 and b < 80 else
                    "green" if g > 200 and r < 80 and b < 80 else
                    "blue" if b > 200 and r < 80 and g < 80 else
                    "white" if min(r, g, b) > 240 else None)
            if name:
                n, sy = sums.get(name, (0, 0))
                sums[name] = (n + 1, sy + y)
    for name in ("red", "white", "blue", "green"):
        assert sums.get(name, (0, 0))[0] > 30, "%s: too few %s pixels" % (path, name)
    return {name: sy / n for name, (n, sy) in sums.items()}

pictures = [centres(p) for p in sys.argv[2:]]
for path, c in zip(sys.argv[2:], pictures):
    print("%s: red %.1f white %.1f blue %.1f green %.1f" % (path.split("/")[-1], c["red"], c["white"], c["blue"], c["green"]))
    assert c["red"] < c["white"] < c["blue"] < c["green"], "%s is not upright (picture rows grow downward)" % path
for name in ("red", "white", "blue", "green"):
    assert abs(pictures[0][name] - pictures[1][name]) < 3, "%s lies apart in the two pictures" % name
PY

# A misspelt node type is an error with the file and line; nothing is drawn.
printf '#VRML V2.0 utf8\nGroup { children [\n  Transfrom { } ] }\n' >"$work/typo.wrl"
out=$("$play" --model "$work/typo.wrl" --movable Typo:0 --frames "$work/frame.txt" 2>&1) || true
grep -qF "typo.wrl:3: unknown node type \"Transfrom\"" <<<"$out" || fail "the misspelt node type is not reported: $out"
echo "25-primitive-bodies: ok"
