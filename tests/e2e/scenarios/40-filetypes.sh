#!/usr/bin/env bash
# Reference data through the experiment desk's file-type plug-ins: a data set
# is saved as MAT (Vorlisk) and CSV (Tabrelle) through the plug-ins found by
# their component category, and loaded back; Octave, SciPy and Python's csv
# module then read the files the plug-ins wrote.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
if [[ ! -x "$build/bin/filetypes_demo" ]]; then
  echo "40-filetypes: $build/bin/filetypes_demo was not built" >&2
  exit 1
fi
source "$(dirname "$0")/../require.sh"
require_tool 40-filetypes octave-cli
require_python_modules 40-filetypes scipy.io numpy
work=$(mktemp -d /tmp/filetypes_demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVANT_REGISTRY="$work/registry"

"$build/bin/filetypes_demo" "$work" | tee "$work/out.txt"
grep -q "^mat: 3 of 3 traces came back unchanged" "$work/out.txt"
grep -q "^csv: 3 of 3 traces came back unchanged" "$work/out.txt"

(cd "$work" && octave-cli --norc --no-history --quiet --no-window-system --eval "
    try
      load('reference.mat');
      assert(isstruct(reference) && numel(reference.Y) == 3);
      assert(strcmp(reference.Y(1).Name, '\"Model\"/\"cosine\"'));
      assert(isa(reference.Y(3).Data, 'int32') && reference.Y(3).Data(end) == 10);
      printf('octave: reference.mat holds %d traces of %d samples\n', numel(reference.Y), numel(reference.X(1).Data));
    catch err
      disp(err.message); exit(1);
    end" 2>&1 | tee "$work/octave.txt")
no_octave_errors 40-filetypes "$work/octave.txt"

(cd "$work" && /usr/bin/python3 - <<'PY'
import csv, numpy as np, scipy.io as sio
s = sio.loadmat('reference.mat')['reference'][0, 0]
names = [str(y['Name'][0]) for y in s['Y'][0]]
assert names == ['"Model"/"cosine"', '"Model"/"sine"', '"steps"'], names
rows = list(csv.reader(open('reference.csv', newline='')))
start = next(i for i, r in enumerate(rows) if r and r[0] == 'trace_values')
values = np.array([r[1:] for r in rows[start:start + 101]], dtype=float)
assert values.shape == (101, 4) and abs(values[25, 2] - 1) < 1e-4, values[25]
print('python: reference.mat traces %s; reference.csv %d rows of %d columns' % (names, *values.shape))
PY
)
# A folder that is not there is refused, not made.
if "$build/bin/filetypes_demo" "$work/missing/dir" 2> "$work/missing.txt"; then
  echo "40-filetypes: filetypes_demo accepted a missing folder" >&2
  exit 1
fi
grep -q "is not a folder" "$work/missing.txt"
[[ ! -e "$work/missing" ]] || { echo "40-filetypes: filetypes_demo made a missing folder" >&2; exit 1; }
echo "40-filetypes: reference data saved and loaded as MAT and CSV"
