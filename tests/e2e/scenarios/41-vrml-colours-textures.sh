#!/usr/bin/env bash
# A VRML97 model as users' tools write it renders its colours and textures: a
# cube whose faces are coloured by a Color node (the face toward the observer
# red, the others blue) and a Box without coordinates textured with an image
# of four quadrants (red, green / blue, yellow) stand side by side, with a
# Script, a ROUTE and a TimeSensor beside them. The picture must show the red
# face and the image upright on the box; the script, the route and the sensor
# are named as not drawn with their lines; a VRML 1.0 file is refused, named
# as such. The picture is kept as pictures/41-vrml-colours-textures.png in the
# build folder.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 41-vrml-colours-textures
pictures=${KORVANT_PICTURES:-$build/pictures}
mkdir -p "$pictures"

# The image: 64 x 64 pixels, red top left, green top right, blue bottom left,
# yellow bottom right.
/usr/bin/python3 - "$work/quad.png" <<'PY'
import struct, sys, zlib
rows = b""
for y in range(64):
    rows += b"\0"
    for x in range(64):
        rows += bytes([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)][(y >= 32) * 2 + (x >= 32)])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

# The observer (see view.ini) sees VRML's +Y up, +X toward it and +Z to the left.
cat >"$work/parts.wrl" <<'WRL'
#VRML V2.0 utf8
# left: a cube coloured per face, its +X face red
Transform { translation 0 1 1.5 children Shape {
  appearance Appearance { material Material { diffuseColor 1 1 1 emissiveColor 0.1 0.1 0.1 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ -1 -1 1, 1 -1 1, 1 1 1, -1 1 1, -1 -1 -1, 1 -1 -1, 1 1 -1, -1 1 -1 ] }
    coordIndex [ 0 1 2 3 -1, 5 4 7 6 -1, 4 0 3 7 -1, 1 5 6 2 -1, 4 5 1 0 -1, 3 2 6 7 -1 ]
    color Color { color [ 1 0 0, 0 0 1 ] }
    colorPerVertex FALSE
    colorIndex [ 1 1 1 0 1 1 ]
  } } }
# right: a textured box, mapped by VRML97's wrapping of the primitive
DEF Lid Transform { translation 0 1 -1.5 children [
  Shape {
    appearance Appearance { material Material { emissiveColor 0.1 0.1 0.1 }
                            texture ImageTexture { url "quad.png" } }
    geometry Box { } }
  DEF Touch TouchSensor { }
  ROUTE Touch.touchTime TO Clock.set_startTime
] }
DEF Clock TimeSensor { cycleInterval 4 }
DEF Opener Script {
  eventIn SFTime open
  eventOut SFRotation turned
  field SFNode lid USE Lid
  url "javascript: function open(t) { turned = new SFRotation(1, 0, 0, 1); }"
}
ROUTE Clock.cycleTime TO Opener.open
WRL
# The free observer stands 10 units back on -X at the cube's middle height,
# looking along +X with +Z up (as scenario 25's does).
cat >"$work/view.ini" <<'INI'
[Scene Settings]
VERSION=1
LastPositionFreeObserver1=-10.000000 0.000000 1.000000
LastOrientationFreeObserver1=0.500000 -0.500000 0.500000 -0.500000
INI
printf '0 0 0 0\n' >"$work/frame.txt"

out=$("$play" --model "$work/parts.wrl" --static Parts --load "$work/view.ini" \
  --frames "$work/frame.txt" --snapshot "$work/parts.png" --size 320x200 --view Free1 2>&1) ||
  fail "the model does not play: $out"
for named in "parts.wrl:18: TouchSensor is not drawn" "parts.wrl:19: ROUTE is not drawn" \
  "parts.wrl:21: TimeSensor is not drawn" "parts.wrl:22: Script is not drawn" \
  "parts.wrl:28: ROUTE is not drawn"; do
  expect "$out" "$named"
done
refuse "$out" "texture"
cp "$work/parts.png" "$pictures/41-vrml-colours-textures.png"

/usr/bin/python3 - "$e2e" "$work/parts.png" <<'PY' || fail "the picture does not show the red face and the image upright on the box"
import sys
sys.path.insert(0, sys.argv[1])
import png

w, h, rows = png.read(sys.argv[2])
# Pixels of each pure colour in the left and the right half: count and centroid.
spots = {}
for y, line in enumerate(rows):
    for x in range(w):
        r, g, b = line[3 * x:3 * x + 3]
        hi, lo = 150, 90
        name = ("red" if r > hi and g < lo and b < lo else
                "green" if g > hi and r < lo and b < lo else
                "blue" if b > hi and r < lo and g < lo else
                "yellow" if r > hi and g > hi and b < lo else None)
        if name:
            key = (name, "left" if x < w // 2 else "right")
            n, sx, sy = spots.get(key, (0, 0, 0))
            spots[key] = (n + 1, sx + x, sy + y)
c = {k: (n, sx / n, sy / n) for k, (n, sx, sy) in spots.items()}
print(" ".join("%s %s %d at %.0f,%.0f" % (k + (n, x, y)) for k, (n, x, y) in sorted(c.items())))
count = lambda name, side: c.get((name, side), (0,))[0]
# The cube: its red front, at most a sliver of a blue side.
assert count("red", "left") > 2000, "the cube's front is not red"
assert count("blue", "left") < count("red", "left") / 5, "the cube is blue"
for name in ("green", "yellow"):
    assert count(name, "left") < 50, "%s on the cube" % name
# The box: the image's quadrants where the image has them.
for name in ("red", "green", "blue", "yellow"):
    assert count(name, "right") > 300, "too few %s pixels on the box" % name
at = lambda name: c[(name, "right")][1:]
assert at("red")[0] < at("green")[0] and at("blue")[0] < at("yellow")[0], "the image is mirrored"
assert at("red")[1] < at("blue")[1] and at("green")[1] < at("yellow")[1], "the image is upside down"
PY

# A VRML 1.0 file is refused, saying what it is and what is expected.
printf '#VRML V1.0 ascii\nSeparator { Cube { } }\n' >"$work/old.wrl"
out=$("$play" --model "$work/old.wrl" --static Old --frames "$work/frame.txt" 2>&1) || true
expect "$out" "old.wrl:1: a VRML 1.0 file, not a VRML97 file (the first line must start with #VRML V2.0)"
echo "41-vrml-colours-textures: ok"
