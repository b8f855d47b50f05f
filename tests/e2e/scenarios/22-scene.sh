#!/usr/bin/env bash
# The scene model headless: a scene of movable and static bodies loaded from
# a VRML97 model follows incoming frames (handed to the scene as its data
# point, as the router will once it exists), observers follow their bodies,
# a body beyond the frame reports error 11, the scene saves its settings
# file and a new scene takes the body connections back from it; a malformed
# frames file is refused with its file and line.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
scene_play_scenario 22-scene

cat >"$work/car.wrl" <<'WRL'
#VRML V2.0 utf8
# a wedge with a red top
Transform { translation 0 0 0.5 children [
  Shape {
    appearance Appearance { material Material { diffuseColor 1 0 0 } }
    geometry IndexedFaceSet {
      coord Coordinate { point [ 0 0 0, 2 0 0, 2 1 0, 0 1 0, 0 0 1 ] }
      coordIndex [ 0 1 2 3 -1, 0 1 4 -1, 3 2 4 -1 ]
    }
  }
] }
WRL
# Windows line ends, a comment, three frames of two bodies.
printf '# x y z heading; x y z heading\r\n0 0 0 0; 10 0 0 0\r\n1 0.5 0 45; 10 1 0 0\r\n2 1 0 90; 10 2 0.5 135\r\n' \
  >"$work/frames.txt"

out=$("$play" --model "$work/car.wrl" --movable Car:0 --movable Trailer:1 --movable Ghost:4 \
  --static House --observer Chase:Fixed_to_Object:Car --observer Tower:Follow_Rotation:Trailer \
  --frames "$work/frames.txt" --save "$work/scene.ini")
echo "$out"
expect "$out" "frames 3 rendered 3"
expect "$out" "body Car index 0 pose 2.000 1.000 0.000 heading 90.0"
expect "$out" "body Trailer index 1 pose 10.000 2.000 0.500 heading 135.0"
expect "$out" "body Ghost index 4 pose 0.000 0.000 0.000 heading 0.0"
expect "$out" "error 11: object 'Ghost', channel 'Body_4'"
expect "$out" "observer Chase mode Fixed_to_Object position 2.000 1.000 1.500"
expect "$out" "observer Tower mode Follow_Rotation position 0.000 0.000 1.500"
expect "$out" "saved $work/scene.ini"
grep -q '^\[MOVABLEBODY_2\]' "$work/scene.ini" || fail "no section of the second body"
grep -q '^ConnectedBody=Trailer' "$work/scene.ini" || fail "observer connection not saved"

# A new scene whose bodies are not connected takes the connections and the
# observers from the settings file, then follows the frames again.
out=$("$play" --model "$work/car.wrl" --movable Car:-1 --movable Trailer:-1 \
  --load "$work/scene.ini" --frames "$work/frames.txt")
echo "$out"
expect "$out" "loaded $work/scene.ini"
# Keys a file leaves out are no failure of the load.
if grep -qF "loaded $work/scene.ini:" <<<"$out"; then fail "a good settings file was reported with a result"; fi
expect "$out" "body Car index 0 pose 2.000 1.000 0.000 heading 90.0"
expect "$out" "body Trailer index 1 pose 10.000 2.000 0.500 heading 135.0"
expect "$out" "observer Chase mode Fixed_to_Object position 2.000 1.000 1.500"

printf '0 0 0 0; 10 0 0\n' >"$work/bad.txt"
if err=$("$play" --model "$work/car.wrl" --movable Car:0 --frames "$work/bad.txt" 2>&1); then
  fail "a malformed frames file was accepted"
fi
expect "$err" "bad.txt:1: body 1 needs four numbers"
# A model the toolkit cannot read: the toolkit says why once, the player
# names the body left without a model, and the run fails.
printf 'solid s\n' >"$work/part.stl"
if err=$("$play" --model "$work/part.stl" --movable Part:0 --frames "$work/frames.txt" 2>&1 >/dev/null); then
  fail "a scene whose only model cannot be read passed"
fi
[[ $(grep -c "Unknown file type" <<<"$err") == 1 ]] || fail "the unknown model type is not said once: $err"
expect "$err" "body Part shows nothing: $work/part.stl gave no geometry"

# A model that does not load leaves nothing to play: the run fails.
if err=$("$play" --model "$work/missing.wrl" --movable Car:0 --frames "$work/frames.txt" 2>&1); then
  fail "a scene without its model passed"
fi
echo "22-scene: ok"
