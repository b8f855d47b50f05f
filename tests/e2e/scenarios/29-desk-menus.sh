#!/usr/bin/env bash
# The component's menus and toolbars as the desk updates them: the desk
# updates every toolbar button on idle and every menu as it opens, and the
# component's update handlers answer. With no scene and no source, with a
# scene and the motion data file as the source (offline), and playing, the
# Scene and Simulation menus and the toolbars show what may be chosen and
# what is checked; opening them again and again runs no command: the saved
# scene settings keep the render mode and fog the menu showed and the
# document is not reloaded. The desk's property frame then opens the
# component's properties with both pages.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
desk_scenario 29-desk-menus

mkdir -p "$work/Library/Gostrel/vehicles" "$work/temp" "$work/exp"
cat >"$work/Library/Gostrel/vehicles/car.wrl" <<'WRL'
#VRML V2.0 utf8
Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 2 0 0, 2 1 0, 0 1 0 ] } coordIndex [ 0 1 2 3 -1 ] } }
WRL
desk_road "$work/road.wrl" Car:car
desk_motion "$work/motion.mdf" 1 5
desk_file_datapoint "$work/datapoints.ini" "$work/motion.mdf"
desk_bindings "$work/binding.esd" Car_MOV

looks=(--open-menu Scene --open-menu Simulation --open-menu File --toolbars)
out=$(desk_experiment "$work/exp" --idle 2 --notify 208 \
  "${looks[@]}" \
  --load-configuration "$work/datapoints.ini" \
  --add-scene "$work/road.wrl" --file-notification "$work/binding.esd" \
  "${looks[@]}" "${looks[@]}" --save-experiment \
  --command 38714 "${looks[@]}" --command 38715 \
  --properties Orbane.Properties 2>&1)
echo "$out"

# The Nth block of the menu NAME as printed (1-based).
menu() {
  awk -v want="menu bar \"$2\":" -v n="$1" '
    $0 == want { k++; inside = (k == n); next }
    inside && /^  / { print; next }
    { inside = 0 }' <<<"$out"
}
# The Nth line of the toolbar NAME.
toolbar() { grep "^toolbar \"$2\":" <<<"$out" | sed -n "$1p"; }
has() { # what, text, line
  grep -qF -- "$3" <<<"$2" || fail "$1: no line \"$3\" in:"$'\n'"$2"
}
hasnt() {
  ! grep -qF -- "$3" <<<"$2" || fail "$1: a line \"$3\" in:"$'\n'"$2"
}

# 1: no scene, no source.
has "no scene" "$(menu 1 Scene)" '"&Gouraud	130" (38730) disabled'
has "no scene" "$(menu 1 Scene)" '"&Fog On/Off	300" (38733) disabled'
has "no scene" "$(menu 1 File)" '(38740) disabled'
has "no source" "$(menu 1 Simulation)" '"<None>	100" (38717) enabled checked'
has "no source" "$(menu 1 Simulation)" '(38744) disabled'
has "no source" "$(toolbar 1 Orbane)" 'toolbar "Orbane": 38715 disabled, 38714 disabled'
has "no source" "$(toolbar 1 'Motion Player')" '38745 disabled'

# 2 and 3: the scene, offline, the file the checked source.
for n in 2 3; do
  scene=$(menu $n Scene)
  for id in 38737 38728 38729 38730 38731 38738 38741 38733 38736; do
    has "scene $n" "$scene" "($id) enabled"
  done
  [[ $(grep -c "checked" <<<"$scene") == 1 ]] || fail "scene $n: not one mark: $scene"
  has "scene $n" "$scene" '"&Mixed	100" (38737) enabled checked'
  has "scene $n" "$scene" '"&Fog On/Off	300" (38733) enabled'
  hasnt "scene $n" "$scene" '(38733) enabled checked'
  has "scene $n" "$(menu $n File)" '(38740) enabled'
  has "offline $n" "$(menu $n Simulation)" '"<None>	100" (38717) enabled'
  hasnt "offline $n" "$(menu $n Simulation)" '(38717) enabled checked'
  has "offline $n" "$(menu $n Simulation)" "\"File : MDF : $work/motion.mdf	110\" (38718) enabled checked"
  has "offline $n" "$(toolbar $n Orbane)" 'toolbar "Orbane": 38715 disabled, 38714 enabled'
done

# 4: playing: only stopping is offered, the source stays checked.
has "playing" "$(menu 4 Simulation)" '"<None>	100" (38717) disabled'
has "playing" "$(menu 4 Simulation)" '(38718) disabled checked'
has "playing" "$(toolbar 4 Orbane)" 'toolbar "Orbane": 38715 enabled, 38714 disabled'
has "playing" "$(menu 4 Scene)" '"&Mixed	100" (38737) enabled checked'

# Nothing ran: one document, never reloaded; the saved settings keep what
# the menu showed.
[[ $(grep -c "notification from Orbane.Component: code 20[45]" <<<"$out") == 0 ]] ||
  fail "the scene was reloaded"
esd=$(cat "$work/exp/Run.esd")
expect "$esd" "LastGlobalRenderMode=Mixed"
expect "$esd" "FogEnabled=FALSE"

expect "$out" 'properties of Orbane.Properties: page "Orbane" page "Simulation"'
if grep -q 'korvant_hostdesk: --' <<<"$out"; then
  fail "a step was refused"
fi
echo "29-desk-menus: ok"
