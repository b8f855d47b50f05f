#!/usr/bin/env bash
# A DBC file parsed by Netlex: the summary tool reports its messages and
# signals through the library's callbacks. Uses a file of the shared DBC
# corpus when it is there, otherwise a small file of its own.
set -euo pipefail
build=${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}
top=$(cd "$(dirname "$0")/../../.." && pwd)
corpus_file="$top/../shared/corpus/dbc/opendbc/toyota_adas.dbc"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -f "$corpus_file" ]]; then
  file=$corpus_file
else
  file="$work/sample.dbc"
  printf '%s\r\n' 'VERSION ""' '' 'NS_ :' '	CM_' '	BO_TX_BU_' '' 'BS_:' '' 'BU_: ECU GATEWAY' '' \
    'BO_ 291 STATUS_MSG: 7 ECU' ' SG_ RADAR_STATUS : 20|2@0+ (1,0) [0|3] "" GATEWAY' \
    ' SG_ TEMPERATURE : 32|8@1- (0.5,-40) [-40|87.5] "degC" GATEWAY,Vector__XXX' '' \
    'CM_ SG_ 291 TEMPERATURE "Sensor temperature";' > "$file"
fi

out="$work/summary.txt"
"$build/bin/dbcsummary" "$file" > "$out" 2> "$work/stderr.txt"
cat "$out"
grep -q '^message 291 (0x123) STATUS_MSG: 7 bytes' "$out"
grep -q '^  RADAR_STATUS: 20|2@0+ (1,0) \[0|3\] ""' "$out"
grep -Eq '^result: 2 \(only warnings were reported\)$' "$out"

# A file that is not there is reported, not crashed on.
if "$build/bin/dbcsummary" "$work/missing.dbc" 2> "$work/missing.txt"; then
  echo "dbcsummary accepted a missing file" >&2
  exit 1
fi
grep -q 'cannot open' "$work/missing.txt"

# A file that is not a DBC file, and one with a broken statement, fail.
printf 'hello world\nfoo\n' > "$work/text.dbc"
printf 'BO_ 12 X: 8 Y\r\n SG_ a b c\r\n' > "$work/broken.dbc"
for bad in text broken; do
  if "$build/bin/dbcsummary" "$work/$bad.dbc" > "$work/$bad.txt" 2>&1; then
    cat "$work/$bad.txt"
    echo "dbcsummary passed $bad.dbc" >&2
    exit 1
  fi
done
grep -q 'not a DBC file' "$work/text.txt"
grep -q 'errors: 1' "$work/broken.txt"
echo "DBC scenario passed"
