#!/usr/bin/env bash
# Scene conversion and import: a scene-tool VRML97 file with a car, its
# wheels and a ground converts through the component's embedded Python
# script into a scene description, whose bodies are built from the local
# "Gostrel" library, movable ones by the plan's names, each below its parent
# at the plan's place; a file without an assembly plan reports error 31, and
# a wheel whose model is missing from the library is skipped with error 22.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 23-isa-import lib/libTrelmist.so
texts="$build/lib/libTrelmist.so"
# Whole lines here.
expect() { grep -qxF -- "$2" <<<"$1" || fail "expected the line: $2"; }

# The local 3-D object library: one small model per part.
for model in vehicles/body vehicles/wheel terrain/ground; do
  mkdir -p "$work/Library/Gostrel/$(dirname "$model")"
  cat >"$work/Library/Gostrel/$model.wrl" <<'WRL'
#VRML V2.0 utf8
Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 -1 ] } }
WRL
done
mkdir -p "$work/temp"

# The scene tool's file: the plan's objects are DEF sites with their name,
# geometry and fields; the wheels are placed inside the car. Windows line ends.
sed 's/$/\r/' >"$work/road.wrl" <<'WRL'
#VRML V2.0 utf8
WorldInfo { title "road" }
DEF Car$1_object_site_ Transform {
  # _object_name_ "Car_MOV"
  # _params_ _url_=C:\Scenes\Gostrel\vehicles\body.wrl
  translation 0 0.5 0
  rotation 0 1 0 0
  children [
    DEF Wheel$2_object_site_ Transform {
      # _object_name_ "Wheel_FL_MOV"
      # _params_ _url_=C:\Scenes\Gostrel\vehicles\wheel.wrl
      translation 1.5 -0.25 0.75
      children [ Inline { url "wheel.wrl" } ]
    }
    DEF Wheel$3_object_site_ Transform {
      # _object_name_ "Wheel_FR_MOV"
      # _params_ _url_=C:\Scenes\Gostrel\\vehicles\wheel.wrl
      translation 1.5 -0.25 -0.75
      children [ Inline { url "wheel.wrl" } ]
    }
    DEF Hub$4_object_site_ Transform {
      # _object_name_ "Hub_Cover"
      # _params_ _url_=C:\Scenes\Gostrel\vehicles\wheel.wrl
      translation 0 0 0.1
    }
  ]
}
DEF Ground$5_object_site_ Transform {
  # _object_name_ "Ground"
  # _params_ _url_=D:/Library/Gostrel/terrain/ground.wrl
  translation 0 -1 0
  scale 20 1 20
}
WRL

out=$("$play" --register "$texts" --isa "$work/road.wrl" --library "$work/Library/Gostrel" \
  --temp "$work/temp")
echo "$out"
expect "$out" "imported $work/road.wrl: 5 steps"
expect "$out" "movable Car_MOV parent MovableBodies position 0.000 0.500 0.000"
expect "$out" "movable Wheel_FL_MOV parent MovableBodies position 1.500 -0.250 0.750"
expect "$out" "movable Wheel_FR_MOV parent MovableBodies position 1.500 -0.250 -0.750"
expect "$out" "static Hub_Cover parent Car_MOV position 0.000 0.000 0.100"
expect "$out" "static Ground parent Root position 0.000 -1.000 0.000"
[[ $(grep -c '^movable ' <<<"$out") -eq 3 ]] || fail "expected three movable bodies"
[[ -z "$(ls -A "$work/temp")" ]] || fail "the scene description was left in the temporary folder"

# Without an assembly plan the conversion fails with error 31.
printf '#VRML V2.0 utf8\nTransform { translation 1 2 3 }\n' >"$work/plain.wrl"
if out=$("$play" --register "$texts" --isa "$work/plain.wrl" --library "$work/Library/Gostrel" \
  --temp "$work/temp" 2>"$work/stderr"); then
  fail "a file without an assembly plan was imported"
fi
echo "$out"
expect "$out" "Error 31.5 #31: Could not find assembly plan in the ISA scene file."

# A wheel whose model is not in the library is skipped; the rest is built.
rm "$work/Library/Gostrel/vehicles/wheel.wrl"
out=$("$play" --register "$texts" --isa "$work/road.wrl" --library "$work/Library/Gostrel" \
  --temp "$work/temp")
echo "$out"
expect "$out" "imported $work/road.wrl: 2 steps"
expect "$out" "movable Car_MOV parent MovableBodies position 0.000 0.500 0.000"
grep -q "Wheel" <<<"$out" && fail "a wheel without its model was built"
echo "23-isa-import: ok"
