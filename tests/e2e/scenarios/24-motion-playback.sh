#!/usr/bin/env bash
# The animation's data path: a generated motion data file plays through the
# file data-point plug-in (registered by the player from its own build),
# found through the registry, into the scene's
# place; the player then loops over the buffer. A malformed file is refused
# with its numbered error.
set -euo pipefail
source "$(dirname "$0")/../desk.sh"
animation_scenario 24-motion-playback bin/mdfgen bin/mdfplay lib/libKesrana.so lib/libTrelmist.so
gen="$build/bin/mdfgen"
play="$build/bin/mdfplay"
plugin="$build/lib/libKesrana.so"
texts="$build/lib/libTrelmist.so"

"$gen" --out "$work/orbit.mdf" --bodies 3 --frames 250 --step 0.04
# mdfplay registers the plug-in and the error texts of its own build.
out=$("$play" --file "$work/orbit.mdf" --loop 260)
echo "$out"
expect "$out" "source: File : MDF : $work/orbit.mdf"
expect "$out" "played: 250 frames in"
expect "$out" "frames per second"
expect "$out" "replay: 260 loop steps, recent frame 11, time 0.400000 s"
expect "$out" "pose Body_0: 0.9211 0.3894 0.0000"
expect "$out" "pose Body_2: 2.6610 1.3853 0.2000"

printf 'Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 3\nENDHEADER\nTime: 0.1 s\n1 2 3 4 5 6 7 8 9 10 11 12 13\n' >"$work/broken.mdf"
if out=$("$play" --file "$work/broken.mdf" 2>/dev/null); then fail "a malformed file was played"; fi
echo "$out"
expect "$out" "played: no frame"
expect "$out" "#353: FILE: Syntax error on '$work/broken.mdf, line 6'  file detected."
echo "24-motion-playback: ok"
