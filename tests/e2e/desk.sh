# Sourced by the scenarios of the animation component, its players and the
# headless desk:
#   animation_scenario NAME [FILE...]
# sets build and e2e (this folder), checks that the FILEs (paths in the
# build folder) are built, makes the scenario's folder $work (removed on
# exit unless KEEP_WORK is set) with its own registry, leaves out the
# caller's install root and error log, and defines fail, expect and refuse.
#   scene_play_scenario NAME [FILE...]
# does the same for the scene player (and the FILEs) and sets play.
#   desk_scenario NAME [FILE...]
# does the same for the desk, the component, its error texts and the file
# data point (and the FILEs), and sets desk and lib.
#   desk_component_copy
# makes $work/lib, the build's libraries with a copy of the component of
# its own, since the component reads "DefaultObservers.ini" from its own
# folder: the Driver and Chase observers; sets lib to it.
#   desk_file_datapoint FILE MDF
# writes the data-point settings of a file data point reading MDF to FILE.
#   desk_bindings FILE NAME...
# writes scene settings to FILE binding the movable bodies NAME... to the
# data's bodies 0, 1, ... in turn.
#   desk_box X0 Y0 Z0 X1 Y1 Z1
# prints a model of a box from (X0,Y0,Z0) to (X1,Y1,Z1).
#   desk_motion FILE BODIES FRAMES
# writes motion data of one or two bodies to FILE: at frame k (time k/100 s)
# body 0 stands at (k,0,0), body 1 at (k,10,1) turned by 90 degrees about z.
#   desk_road FILE OBJECT:MODEL...
# writes the scene tool's file FILE: the movable objects OBJECT_MOV, each
# with the model MODEL.wrl of the library's vehicles.
#   desk_component ARG...
# runs the desk with the component and its error texts and the file data
# point registered.
#   desk_experiment FOLDER ARG...
# runs it on experiment Run.exp in FOLDER with the scene library
# $work/Library/Gostrel and the temporary folder $work/temp.
e2e=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

animation_scenario() {
  scenario=$1
  shift
  build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
  local f
  for f in "$@"; do
    [[ -e "$build/$f" ]] || { echo "$scenario: $build/$f is missing; build first" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap '[[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"' EXIT
  export KORVANT_REGISTRY="$work/registry"
  unset KORVANT_ROOT KORVANT_FABLOR_LOG
}

scene_play_scenario() {
  animation_scenario "$1" bin/korvant_scene_play "${@:2}"
  play="$build/bin/korvant_scene_play"
}

desk_scenario() {
  animation_scenario "$1" bin/korvant_hostdesk lib/libOrbane.so lib/libTrelmist.so lib/libKesrana.so \
    "${@:2}"
  desk="$build/bin/korvant_hostdesk"
  lib="$build/lib"
}

fail() { echo "$scenario: $*" >&2; exit 1; }
expect() { grep -qF -- "$2" <<<"$1" || fail "expected a line with: $2"; }
refuse() { ! grep -qF -- "$2" <<<"$1" || fail "expected no line with: $2"; }

desk_component_copy() {
  lib="$work/lib"
  mkdir -p "$lib"
  local f
  for f in "$build"/lib/*; do ln -s "$f" "$lib/"; done
  rm "$lib/libOrbane.so"
  cp "$build/lib/libOrbane.so" "$lib/"
  printf '%s\r\n' '[OBSERVER_1]' 'Name=Driver' 'FollowMode=Follow_Driver' 'OffsetTranslationZ=1.2' '' \
    '[OBSERVER_2]' 'Name=Chase' 'FollowMode=Follow_Translation' 'OffsetTranslationX=-8.0' \
    'OffsetTranslationZ=2.5' >"$lib/DefaultObservers.ini"
}

desk_file_datapoint() {
  cat >"$1" <<INI
[Orbane.SIMULATIONDATAPOINTMANAGER]
Version=1
NumberOfPoints=1
SIMDATAPOINT1=SIMULATIONDATAPOINT.File

[SIMULATIONDATAPOINT.File]
Version=1
ChannelType=MDF
ChannelStream=$2
CommunicationMode=SOURCE
NumberOfPoints=0
INI
}

desk_bindings() {
  local file=$1 n=0 name
  shift
  printf '[Scene Settings]\nVERSION=1\n' >"$file"
  for name in "$@"; do
    n=$((n + 1))
    printf '\n[MOVABLEBODY_%d]\nName=%s\nSimulationDataIndex=%d\n' "$n" "$name" $((n - 1)) >>"$file"
  done
}

desk_road() {
  local file=$1 n=0 object
  shift
  {
    echo '#VRML V2.0 utf8'
    for object in "$@"; do
      n=$((n + 1))
      printf 'DEF %s$%d_object_site_ Transform {\n  # _object_name_ "%s_MOV"\n' "${object%%:*}" "$n" "${object%%:*}"
      printf '  # _params_ _url_=C:\\Scenes\\Gostrel\\vehicles\\%s.wrl\n}\n' "${object#*:}"
    done
  } >"$file"
}

desk_component() {
  "$desk" --register "$lib/libTrelmist.so" --register "$lib/libKesrana.so" \
    --register "$lib/libOrbane.so" --component Orbane.Component "$@"
}

desk_experiment() {
  desk_component --experiment "$1" --experiment-name Run.exp \
    --library "$work/Library/Gostrel" --temp "$work/temp" "${@:2}"
}

desk_box() {
  cat <<WRL
#VRML V2.0 utf8
Shape { geometry IndexedFaceSet {
  coord Coordinate { point [ $1 $2 $3, $4 $2 $3, $4 $5 $3, $1 $5 $3, $1 $2 $6, $4 $2 $6, $4 $5 $6, $1 $5 $6 ] }
  coordIndex [ 0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 2 3 7 6 -1 0 4 7 3 -1 1 2 6 5 -1 ] } }
WRL
}

desk_motion() {
  local k
  {
    printf 'Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = %d\nCFRAMES = %d\nENDHEADER\n' "$2" "$3"
    for ((k = 1; k <= $3; k++)); do
      printf 'Time: 0.0%d0000 s\n%d 0 0 1 0 0\n0 1 0 0 0 1\n' "$k" "$k"
      (($2 < 2)) || printf '%d 10 1 0 -1 0\n1 0 0 0 0 1\n' "$k"
    done
  } >"$1"
}
