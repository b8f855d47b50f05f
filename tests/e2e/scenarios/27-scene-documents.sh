#!/usr/bin/env bash
# Scene documents in the headless desk: the desk adds a scene-tool scene to
# its experiment (the component opens it as its one document and puts the
# scene and its experiment settings file into the experiment), the
# experiment's settings bind the scene's cars to a motion data file that
# plays into them, saving the experiment writes the scene's sections into the
# ".esd", the scene is replaced by another one (the host hears the old and the
# new path) and the experiment closes. A scene the scene tool cannot describe
# is refused and the host gets its table back with the old scene. What the
# toolkit says about a body's model reaches the output window and error log.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 27-scene-documents

mkdir -p "$work/Library/Gostrel/vehicles" "$work/Library/Gostrel/terrain" "$work/temp" "$work/exp"
for model in vehicles/car terrain/ground; do
  cat >"$work/Library/Gostrel/$model.wrl" <<'WRL'
#VRML V2.0 utf8
Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 2 0 0, 2 1 0, 0 1 0 ] } coordIndex [ 0 1 2 3 -1 ] } }
WRL
done
scene() { # file, then the names of its cars
  local file=$1; shift
  {
    echo '#VRML V2.0 utf8'
    local n=1
    for car in "$@"; do
      printf 'DEF Car$%d_object_site_ Transform {\n  # _object_name_ "%s"\n' "$n" "$car"
      printf '  # _params_ _url_=C:\\Scenes\\Gostrel\\vehicles\\car.wrl\n}\n'
      n=$((n + 1))
    done
    printf 'DEF Ground$%d_object_site_ Transform {\n  # _object_name_ "Ground"\n' "$n"
    printf '  # _params_ _url_=C:\\Scenes\\Gostrel\\terrain\\ground.wrl\n}\n'
  } >"$file"
}
scene "$work/road.wrl" Car_MOV Truck_MOV
scene "$work/track.wrl" Racer_MOV
# The car's model has a light the toolkit does not draw and a texture without
# its image: both reach the host's output window and error log.
cat >>"$work/Library/Gostrel/vehicles/car.wrl" <<'WRL'
DirectionalLight { direction 0 0 -1 }
Shape { appearance Appearance { texture ImageTexture { url "paint.jpg" } }
  geometry IndexedFaceSet { coord Coordinate { point [ 0 0 1, 1 0 1, 1 1 1 ] } coordIndex [ 0 1 2 -1 ] } }
WRL
printf '#VRML V2.0 utf8\nTransform { translation 1 2 3 }\n' >"$work/plain.wrl"

# Two bodies, three frames; the file data point plays it.
desk_motion "$work/motion.mdf" 2 3
desk_file_datapoint "$work/datapoints.ini" "$work/motion.mdf"
desk_bindings "$work/binding.esd" Car_MOV Truck_MOV

out=$(desk_experiment "$work/exp" --idle 2 \
  --notify 208 --load-configuration "$work/datapoints.ini" \
  --add-scene "$work/road.wrl" --file-notification "$work/binding.esd" \
  --command 38714 --tree --save-experiment \
  --replace-scene "$work/track.wrl" --replace-scene "$work/plain.wrl" \
  --close-experiment)
echo "$out"
expect "$out" "loaded Orbane.Component"
expect "$out" "after add: documents 1"
expect "$out" "document road.wrl"
expect "$out" "  movable bodies: Car_MOV Truck_MOV"
expect "$out" "  static bodies: Ground"
expect "$out" "output: WTK Warning: $work/Library/Gostrel/vehicles/car.wrl:3: DirectionalLight is not drawn"
expect "$out" "output: WTK Warning: $work/Library/Gostrel/vehicles/car.wrl:4: texture paint.jpg: image not found"
expect "$out" "error log: Warning 31.2 #19: "
# The data-point settings came before the scene: the cars still take their
# motion data (overlay 4 would mark an index beyond the data).
expect "$out" 'tree:   "Car_MOV" image 10 overlay 0'
expect "$out" 'tree:   "Truck_MOV" image 10 overlay 0'
expect "$out" "experiment file: $work/road.wrl"
expect "$out" "experiment file: Run.esd"
expect "$out" "document track.wrl"
expect "$out" "  movable bodies: Racer_MOV"
expect "$out" "notification from Orbane.Component: code 205 text $work/road.wrl"
expect "$out" "notification from Orbane.Component: code 204 text $work/track.wrl"
# The scene without an assembly plan is refused: the host gets its old scene back.
expect "$out" "file table now names $work/track.wrl"
expect "$out" "notification from Orbane.Component: code 205 text $work/track.wrl"
expect "$out" "notification from Orbane.Component: code 216"
expect "$out" "output: The scene settings were kept in $work/temp/Run.esd"
expect "$out" "after close: documents 0"
expect "$out" "unloaded Orbane.Component"
# The saved experiment settings hold the road's scene sections and bindings.
esd=$(cat "$work/exp/Run.esd")
expect "$esd" "[MOVABLEBODY_2]"
expect "$esd" "Name=Truck_MOV"
expect "$esd" "SimulationDataIndex=1"
expect "$esd" "[STATICBODY_1]"
# ... and stand where the last frame of motion.mdf puts them.
matrix() { awk -v body="$1" '/^Name=/ { name = substr($0, 6) } name == body && /^LastTransformationMatrix=/ { sub(/^[^=]*=/, ""); print $13, $14, $15 }' <<<"$esd"; }
[[ $(matrix Car_MOV) == "3.000000 0.000000 0.000000" ]] || fail "Car_MOV stands at $(matrix Car_MOV), not at 3 0 0"
[[ $(matrix Truck_MOV) == "3.000000 10.000000 1.000000" ]] || fail "Truck_MOV stands at $(matrix Truck_MOV), not at 3 10 1"
echo "27-scene-documents: ok"
