#!/usr/bin/env bash
# The capture-load dialog Quillfen in Octave: a capture file as sarnic streams
# it (experiment_info, two rt_data pieces, time stamps), the dialog filled
# through the UI driver as a user would (replace illegal characters, depth 1,
# file dialogs, OK), "Success" printed by the conversion, and the
# converted file's variables listed with their values. A second run with
# "Without path" greys out Model Root and the depth, which still name the
# variables as they stand.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
if ! command -v octave-cli >/dev/null; then
  echo "37-captureload: octave-cli is not installed; skipped"
  exit 0
fi
for file in Quillfen.mex korvant_ui.mex ZuCaptureLoad.m; do
  if [[ ! -f "$build/lib/$file" ]]; then
    echo "37-captureload: $build/lib/$file was not built" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/captureload_demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVANT_REGISTRY="$work/registry"
asan=$(ldd "$build/lib/Quillfen.mex" | awk '/libasan/ {print $3}')
if [[ -n "$asan" ]]; then
  export LD_PRELOAD="$asan" ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0"
fi
cd "$work"
octave-cli --norc --no-history --no-window-system --eval "
addpath('$build/lib');
experiment_info.date = 'Thu Dec 17 03:00:00 2026';
experiment_info.step_size = 0.001;
experiment_info.downsampling = 1;
experiment_info.timestamping = 'ON';
experiment_info.applications = struct('name', 'capture_board.ppc');
experiment_info.variables = {'Model Root/Plant/Engine Speed'; 'Model Root/Ctrl/gain[1]'};
rt_data = [0 0.001 0.002; 10 11 12; 20 21 22];
rt_data_1 = [0.003; 13; 23];
save('-v6', 'capture.mat', 'experiment_info', 'rt_data', 'rt_data_1');
korvant_ui('reset');
korvant_ui('queue', {{'click', 'Replace with _'}, {'type', '2011', '1'}, ...
                     {'file', '$work/capture.mat'}, {'click', '#2005'}, ...
                     {'file', '$work/converted.mat'}, {'click', '#2007'}, {'click', 'OK'}});
Quillfen();
log = korvant_ui('log');
printf('%s\n', log{:});
c = load('converted.mat');
names = fieldnames(c);
for k = 1:numel(names)
  printf('variable %s = %s\n', names{k}, mat2str(c.(names{k})));
end
korvant_ui('reset');
korvant_ui('queue', {{'click', 'Replace with _'}, {'click', 'Without path'}, {'record', '2011'}, ...
                     {'file', '$work/capture.mat'}, {'click', '#2005'}, ...
                     {'file', '$work/nopath.mat'}, {'click', '#2007'}, {'click', 'OK'}});
Quillfen();
log = korvant_ui('log');
printf('without path: %s\n', log{strncmp(log, 'state 2011: ', 12)});
c = load('nopath.mat');
names = fieldnames(c);
for k = 1:numel(names)
  printf('without path: variable %s = %s\n', names{k}, mat2str(c.(names{k})));
end
" | tee "$work/out.txt"
grep -qx "Success" "$work/out.txt"
grep -q "modal ended: Korvant Capture Load: 1" "$work/out.txt"
grep -q "file dialog: open filter=Korvant Capture Files" "$work/out.txt"
grep -qx "variable time = \[0 0.001 0.002 0.003\]" "$work/out.txt"
grep -qx "variable Plant_Engine_Speed = \[10 11 12 13\]" "$work/out.txt"
grep -qx "variable Ctrl_gain_1_ = \[20 21 22 23\]" "$work/out.txt"
grep -q "^without path: state 2011: .*enabled: 0" "$work/out.txt"
grep -qx "without path: variable Plant_Engine_Speed = \[10 11 12 13\]" "$work/out.txt"
grep -qx "without path: variable Ctrl_gain_1_ = \[20 21 22 23\]" "$work/out.txt"
echo "37-captureload: passed"
