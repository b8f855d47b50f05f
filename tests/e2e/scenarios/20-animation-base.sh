#!/usr/bin/env bash
# The base of the 3D-animation component inside the headless host desk: a
# component on the base registers, starts, hands the desk its toolbars and
# navigator tab from the resource library, idles, answers notifications (help,
# frame-rate pane, experiment loaded), keeps its settings file (written on
# Windows) in the host's experiment, reports a malformed settings file through
# the error module without touching it, and stops.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
animation_scenario 20-animation-base bin/korvant_hostdesk lib/libOrbaneBaseDemo.so lib/libTrelmist.so
desk="$build/bin/korvant_hostdesk"
demo="$build/lib/libOrbaneBaseDemo.so"
texts="$build/lib/libTrelmist.so"
unset KORVANT_BASE_DEMO_FAIL
mkdir "$work/exp"

# A settings file from Windows: CR LF line ends, two sections.
printf '[Scene Settings]\r\nStarts=4\r\n\r\n[ATMOSPHERICS]\r\nFog=1\r\n' >"$work/exp/OrbaneBaseDemo.ini"
out=$("$desk" --register "$demo" --register "$texts" --component Orbane.BaseDemo \
  --experiment "$work/exp" --idle 3 --notify 3 --notify 7:0:42 --notify 208)
echo "$out"
expect "$out" "loaded Orbane.BaseDemo"
expect "$out" "idle calls 12"
expect "$out" "output: Orbane base demo: started"
expect "$out" "navigator tab: Scene"
expect "$out" $'menu bar:\n&File\t100\n  Reloa&d Scene\t1310'
expect "$out" "menu bar: removed"
expect "$out" "toolbar Motion Player: 38744 0 38745 38746 0 38747 38750 38751 0 38748 38749 0 38743"
expect "$out" "status pane 38700: idle 12"
expect "$out" 'notification from Orbane.Component: code 7 help file "" id 42'
expect "$out" "output: Orbane base demo: experiment root $work/exp"
expect "$out" "experiment file: OrbaneBaseDemo.ini (Orbane.Component)"
expect "$out" "output: Orbane base demo: terminating"
expect "$out" "unloaded Orbane.BaseDemo"
[[ "$(cat "$work/exp/OrbaneBaseDemo.ini")" == $'[Scene Settings]\nStarts=5\n\n[ATMOSPHERICS]\nFog=1' ]] ||
  fail "settings file not written back as expected: $(od -c "$work/exp/OrbaneBaseDemo.ini" | head)"

# Minimised, the desk keeps calling but the component does not step.
out=$("$desk" --component Orbane.BaseDemo --minimised --idle 5 --notify 3)
expect "$out" "status pane 38700: 00.0 fps"

# A malformed settings file is reported (error 1008: header without "]") and left alone.
printf '[Scene Settings\nStarts=1\n' >"$work/exp/OrbaneBaseDemo.ini"
out=$("$desk" --component Orbane.BaseDemo --experiment "$work/exp" --notify 208)
expect "$out" "#1008"
[[ "$(cat "$work/exp/OrbaneBaseDemo.ini")" == $'[Scene Settings\nStarts=1' ]] || fail "malformed file was changed"
grep -qF "experiment file:" <<<"$out" && fail "a malformed settings file was added to the experiment"

# A component that fails to start asks the desk to unload it.
if out=$(KORVANT_BASE_DEMO_FAIL=1 "$desk" --component Orbane.BaseDemo 2>&1); then
  fail "a failing component was reported as loaded"
fi
expect "$out" "termination requested by Orbane.Component"
expect "$out" $'output: Orbane Base Demo:\tSEVERE ERROR\tUnable to initialize error module !'

# Wrong arguments and unknown components are refused with a reason.
if err=$("$desk" --component Orbane.BaseDemo --idle many 2>&1); then fail "--idle many was accepted"; fi
expect "$err" "--idle expects a whole number"
if err=$("$desk" --component Orbane.Nothing 2>&1); then fail "an unknown component was loaded"; fi
expect "$err" 'no component is registered as "Orbane.Nothing"'
echo "20-animation-base: ok"
