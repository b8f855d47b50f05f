#!/usr/bin/env bash
# The frame buffer of the simulation data model: a source fills it past its
# limit (frames reused round-robin), playback walks it both ways with wrap,
# and a lower limit thins it out keeping the newest frame.
set -euo pipefail
demo="${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}/bin/framebuffer_demo"
[[ -x "$demo" ]] || { echo "10-framebuffer: $demo is missing; build first" >&2; exit 1; }

out=$("$demo" --bodies 3 --frames 12 --limit 8 --shrink 3)
echo "$out"

expect() {
  grep -qF -- "$1" <<<"$out" || { echo "10-framebuffer: expected a line with: $1" >&2; exit 1; }
}
expect "source: 3 bodies on circles, 12 frames of 0.1 s, buffer limit 8"
expect "fill     t=0.7 into position 8 (new frame), buffer now full"
expect "fill     t=0.8 into position 1 (reused frame)"
expect "filled: 8 new frames, 4 reused"
expect "buffer: 8 frames, limit 8, recent 4, times [0.8 0.9 1.0 1.1 0.4 0.5 0.6 0.7]"
expect "next     position 1: t=0.8 body 0 at (-0.809, 0.588) heading -126.0 deg (wrapped)"
expect "previous position 7: t=0.6 body 0 at (-0.309, 0.951) heading -162.0 deg (wrapped)"
expect "buffer: 3 frames, limit 3, recent 3, times [1.1 0.5 0.7]"

# A wrong argument is refused with a message, not run.
if err=$("$demo" --bodies many 2>&1); then
  echo "10-framebuffer: --bodies many was accepted" >&2
  exit 1
fi
grep -qF -- '--bodies expects a whole number' <<<"$err" || { echo "10-framebuffer: unclear error: $err" >&2; exit 1; }
echo "10-framebuffer: ok"
