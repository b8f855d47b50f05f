#!/usr/bin/env bash
# The 3D toolkit's own model files: wtkmodel shows a generated text neutral
# model (with its material table beside it) and a light file, converts the
# model to a binary neutral file and back with the same counts, refuses a
# broken file with its line and caret, and korvant_scene_play plays the
# binary model as a body.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 21-model-files bin/wtkmodel
tool="$build/bin/wtkmodel"
mkdir -p "$work/models" "$work/out"

# A car: a box body of 8 vertices and 6 faces, two-sided windows, a
# textured roof, with Windows line ends, in a folder of "WTMODELS".
{
  printf 'nff\r\nversion 3.0\r\n// generated car\r\ncar\r\nmtable paint\r\n12\r\n'
  for z in 0 1; do
    printf '0 0 %d\r\n4 0 %d\r\n4 2 %d uv 1 1\r\n0 2 %d uv 0 1\r\n' $z $z $z $z
  done
  printf '1 0 1.5\r\n3 0 1.5\r\n3 2 1.5\r\n1 2 1.5\r\n'
  printf '10\r\n'
  printf '4 0 3 2 1 matid 0\r\n4 4 5 6 7 matid 0\r\n4 0 1 5 4 matid 0\r\n'
  printf '4 1 2 6 5 matid 0\r\n4 2 3 7 6 matid 0\r\n4 3 0 4 7 matid 0\r\n'
  printf '4 8 9 10 11 matid 1 _U_roof.png rot 0.5\r\n3 4 5 9 matid 1 both\r\n'
  printf '3 6 7 11 matid 1 both id=7\r\n4 4 8 11 7 matid 1 both\r\n'
} >"$work/models/car.nff"
cat >"$work/models/paint.mat" <<'MAT'
mat
version 3.00
valid ambient diffuse opacity
matdef body // id 0
ambient 0.2 0 0
diffuse 0.9 0.1 0.1
opacity 1
matdef glass // id 1
ambient 0 0 0.1
diffuse 0.2 0.3 0.9
opacity 0.4
MAT
cat >"$work/models/car.lights" <<'LIGHTS'
//lights -- two lamps and the sky
spot pos 0 -1 1 dir 0 1 0
	int 0.9 angle 30 exp 4 att 1 0 0
	amb 0 0 0 diff 1 1 0.8 spec 1 1 1
point pos 2 1 5 rgb 0xfe8 int 0.5
ambient int 0.3 amb 0.2 0.2 0.25
LIGHTS
export WTMODELS="$work/nowhere;$work/models"

out=$("$tool" info car)
echo "$out"
expect "$out" "type 2 (text neutral file)"
expect "$out" "geometries 1"
expect "$out" "vertices 12"
expect "$out" "polygons 10"
expect "$out" "materials 2"

out=$("$tool" info car.lights)
echo "$out"
expect "$out" "type 15 (light file)"
expect "$out" "lights 3"
expect "$out" "light spot intensity 0.900 diffuse 1.000 1.000 0.800"
expect "$out" "light point intensity 0.500 diffuse 1.000 0.933 0.533"

out=$("$tool" info paint.mat)
expect "$out" "material 1 glass colour 0x334de6"

out=$("$tool" convert car "$work/out/car.bnff")
echo "$out"
expect "$out" "wrote $work/out/car.bnff: 1 geometries, 12 vertices, 10 polygons"
[[ $(head -c 4 "$work/out/car.bnff") == bnff ]] || fail "car.bnff does not start with bnff"
out=$("$tool" info "$work/out/car.bnff")
expect "$out" "type 11 (binary neutral file)"
expect "$out" "vertices 12"
expect "$out" "polygons 10"
expect "$out" "materials 2"
out=$("$tool" convert "$work/out/car.bnff" "$work/out/back.nff")
echo "$out"
expect "$out" "wrote $work/out/back.nff: 1 geometries, 12 vertices, 10 polygons"
grep -q '^mtable mt1$' "$work/out/back.nff" || fail "back.nff names no material table"
[[ -f "$work/out/mt1.mat" ]] || fail "the material table was not written beside back.nff"
out=$("$tool" info "$work/out/back.nff")
expect "$out" "polygons 10"
expect "$out" "materials 2"

# A broken file: a polygon index beyond the vertices, shown with its line.
printf 'nff\nbad\n3\n0 0 0\n1 0 0\n0 1 0\n1\n3 0 1 7\n' >"$work/models/bad.nff"
if err=$("$tool" info bad 2>&1); then
  fail "a broken model was accepted"
fi
echo "$err"
expect "$err" "WTK Warning: Line 8 in '$work/models/bad.nff'."
expect "$err" "Vertex index 7 is out of range."
expect "$err" "WTK Warning: File '$work/models/bad.nff' has no readable geometries"

printf '0 0 0 0\n5 1 0 90\n' >"$work/frames.txt"
out=$("$play" --model "$work/out/car.bnff" --movable Car:0 --static Garage --frames "$work/frames.txt")
echo "$out"
expect "$out" "frames 2 rendered 2"
expect "$out" "body Car index 0 pose 5.000 1.000 0.000 heading 90.0"
expect "$out" "body Car model 1 geometries 10 polygons"
echo "21-model-files: ok"
