#!/usr/bin/env bash
# The animation component inside the headless host desk: registered with its
# error texts and the file data point, created by its ProgID, a motion data
# file made the source through the experiment's settings file, a scene-tool
# scene opened through the component's experiment support and document
# template (converted and imported from the local "Gostrel" library), its
# bodies bound to the file's bodies by the experiment settings file, the
# player started, and the host's idle calls play the file into the scene: the
# movable bodies end at the file's last poses. Minimised, the desk's idle calls move nothing. The
# desk program itself starts, notifies and stops the component.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 26-animation-component bin/korvant_orbane_play
play="$build/bin/korvant_orbane_play"

mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp"
cat >"$work/Library/Gostrel/vehicles/car.wrl" <<'WRL'
#VRML V2.0 utf8
Transform { children [
  Shape {
    geometry IndexedFaceSet {
      coord Coordinate { point [ 0 0 0, 2 0 0, 2 1 0, 0 1 0, 0 0 1 ] }
      coordIndex [ 0 1 2 3 -1, 0 1 4 -1, 3 2 4 -1 ]
    }
  }
] }
WRL
# The scene tool's file: two cars of the library.
cat >"$work/road.wrl" <<'WRL'
#VRML V2.0 utf8
DEF Car$1_object_site_ Transform {
  # _object_name_ "Car_MOV"
  # _params_ _url_=C:\Scenes\Gostrel\vehicles\car.wrl
}
DEF Truck$2_object_site_ Transform {
  # _object_name_ "Truck_MOV"
  # _params_ _url_=C:\Scenes\Gostrel\vehicles\car.wrl
  translation 0 5 0
}
WRL
# The experiment settings file binds the cars to the file's bodies 0 and 1.
desk_bindings "$work/road.esd" Car_MOV Truck_MOV
# Two bodies, three frames: body 0 moves along x, body 1 along x at y 10,
# turned by 90 degrees about z.
desk_motion "$work/motion.mdf" 2 3

# The player registers the component, its error texts and the file data
# point of its own build.
out=$("$play" --scene "$work/road.wrl" --settings "$work/road.esd" --library "$work/Library/Gostrel" --temp "$work/temp" --mdf "$work/motion.mdf" --idle 3)
echo "$out"
expect "$out" "loaded Orbane.Component"
expect "$out" "idle calls 3 rendered 3"
expect "$out" "body 0 Car_MOV pose 3.000 0.000 0.000 heading 0.0"
expect "$out" "body 1 Truck_MOV pose 3.000 10.000 1.000 heading 90.0"
expect "$out" "unloaded Orbane.Component"
grep -q '^"InProcServer32"=.*libOrbane.so' "$work/registry" || fail "no InProcServer32 value"
grep -q '^"ErrStringDll31"=.*Trelmist.Dll' "$work/registry" || fail "no ErrStringDll31 value"

out=$("$play" --scene "$work/road.wrl" --settings "$work/road.esd" --library "$work/Library/Gostrel" --temp "$work/temp" --mdf "$work/motion.mdf" --idle 10 --minimised)
echo "$out"
expect "$out" "idle calls 10 rendered 0"
expect "$out" "body 0 Car_MOV pose 0.000 0.000 0.000 heading 0.0"

out=$("$desk" --component Orbane.Component --idle 2 --notify 3 --notify 7:0:42 --notify 208)
echo "$out"
expect "$out" "loaded Orbane.Component"
expect "$out" "navigator tab: Scene"
expect "$out" "status pane 38700: 00.0 fps"
expect "$out" "notification from Orbane.Component: code 7 help file"
expect "$out" "unloaded Orbane.Component"

if err=$("$play" --scene "$work/road.wrl" --settings "$work/road.esd" --library "$work/Library/Gostrel" --temp "$work/temp" --mdf "$work/missing.mdf" 2>&1); then
  fail "a missing motion data file was accepted"
fi
expect "$err" "no motion data file"
echo "26-animation-component: ok"
