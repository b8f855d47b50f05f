#!/usr/bin/env bash
# The product identity library and the instruments' toolbar libraries, loaded
# as the experiment desk loads them: Sabrat names the product and its
# registry root; Lindquor and Pomvade link their resources into the desk's
# chain and answer their toolbars, each button with its tool tip.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
tool="$build/bin/instrumentbars"
if [[ ! -x "$tool" ]]; then
  echo "12-resources: $tool was not built" >&2
  exit 1
fi
export KORVANT_MODULE_PATH="$build/lib"
work=$(mktemp -d /tmp/resources_demo.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$tool" Sabrat | tee "$work/sabrat.txt"
grep -qx 'product: Vistrel' "$work/sabrat.txt"
grep -qx 'registry root: SOFTWARE\\Korvant\\Vistrel\\' "$work/sabrat.txt"

"$tool" Lindquor | tee "$work/lindquor.txt"
grep -qx 'toolbar resource 4200: 25 buttons of 16x15, bitmap 400x15' "$work/lindquor.txt"
grep -qx 'toolbar 0 "Template Instrument": 25 entries' "$work/lindquor.txt"
grep -qx 'button group 0 "Template Instrument": 25 entries' "$work/lindquor.txt"
grep -qx '  36040 Synchronize' "$work/lindquor.txt"
grep -qx '  36064 Add XYPlot' "$work/lindquor.txt"
[[ $(grep -cx '  ----' "$work/lindquor.txt") -eq 5 ]]
if grep -q '<no string>' "$work/lindquor.txt"; then
  echo "12-resources: a Lindquor button has no tool tip" >&2
  exit 1
fi

"$tool" Pomvade | tee "$work/pomvade.txt"
grep -qx 'toolbar resource 4205: 21 buttons of 16x15, bitmap 336x15' "$work/pomvade.txt"
grep -qx 'toolbar 0 "TableEditor Instrument": 21 entries' "$work/pomvade.txt"
grep -qx 'button group 0 "TableEditor Instrument": 21 entries' "$work/pomvade.txt"
grep -qx '  36116 Remove WorkingPoint Connections' "$work/pomvade.txt"
if grep -q '<no string>' "$work/pomvade.txt"; then
  echo "12-resources: a Pomvade button has no tool tip" >&2
  exit 1
fi

# A name that is no library is refused with a message, not a crash.
if "$tool" NoSuchInstrument 2> "$work/err.txt"; then
  echo "12-resources: a missing library was reported as loaded" >&2
  exit 1
fi
grep -q 'cannot load NoSuchInstrument' "$work/err.txt"
echo "12-resources: Sabrat, Lindquor and Pomvade answer as the experiment desk expects"
