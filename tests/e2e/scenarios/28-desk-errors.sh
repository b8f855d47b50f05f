#!/usr/bin/env bash
# The desk shows the component's errors with their texts: a scene whose
# library object is missing is still imported, and the error the importer
# raises reaches the desk's error module as "Could not find geometry file
# path: '...'" with the missing file, read from the registered error-text
# library, not as a note that the text library cannot be loaded.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 28-desk-errors

mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp"
cat >"$work/Library/Gostrel/vehicles/car.wrl" <<'WRL'
#VRML V2.0 utf8
Shape { geometry IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] } coordIndex [ 0 1 2 3 -1 ] } }
WRL
# The second object names a model the library does not hold.
desk_road "$work/road.wrl" Car:car Bus:bus

out=$(desk_experiment "$work/exp" --idle 1 \
  --notify 208 --ui answer:7 --add-scene "$work/road.wrl" 2>&1)
echo "$out"
expect "$out" "document road.wrl"
expect "$out" "Car_MOV"
expect "$out" "Error 31.2 #22: Could not find geometry file path: '$work/Library/Gostrel/vehicles/bus.wrl'"
if grep -q 'cannot be loaded' <<<"$out"; then
  fail "an error text was not found"
fi
echo "28-desk-errors: ok"
