#!/usr/bin/env bash
# The CAN message block dialog Brasque in Octave: a demo block (the test
# block M-function with two data files and three controllers) opens its
# dialog; each page is printed as the UI driver reads it; the dialog is
# worked as a user would (controller, data file, a message loaded by
# type-ahead, signals added by hand, options, custom encoding, OK) and the
# parameter struct the block receives is printed and checked.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
if ! command -v octave-cli >/dev/null; then
  echo "36-canmsg-dialog: octave-cli is not installed; skipped"
  exit 0
fi
for file in Brasque.mex korvant_ui.mex; do
  if [[ ! -f "$build/lib/$file" ]]; then
    echo "36-canmsg-dialog: $build/lib/$file was not built" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/canmsg_demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVANT_REGISTRY="$work/registry"
asan=$(ldd "$build/lib/Brasque.mex" | awk '/libasan/ {print $3}')
ubsan=$(ldd "$build/lib/Brasque.mex" | awk '/libubsan/ {print $3}')
if [[ -n "$asan" ]]; then
  export LD_PRELOAD="$asan${ubsan:+ $ubsan}" ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0"
fi
cd "$work"
octave-cli --norc --no-history --no-window-system --eval "
addpath('$build/lib');
addpath('$top/tests/octave/canmessage/helpers');
global canmsg_saved
function show_page(title, controls)
  printf('--- page %s\n', title);
  for k = 1:numel(controls)
    s = strsplit(korvant_ui('state', controls{k}), \"\n\");
    text = ''; enabled = '';
    for i = 1:numel(s)
      if strncmp(s{i}, 'text: ', 6), text = s{i}(7:end); end
      if strncmp(s{i}, 'enabled: ', 9), enabled = s{i}(10:end); end
      if strncmp(s{i}, 'checked: ', 9), text = [text ' [' s{i}(10:end) ']']; end
      if strncmp(s{i}, 'row', 3), printf('    %s\n', s{i}); end
    end
    printf('  %-40s %s%s\n', controls{k}, text, ifelse_text(enabled));
  end
end
function t = ifelse_text(enabled)
  if strcmp(enabled, '0'), t = '  (disabled)'; else, t = ''; end
end
function ui(varargin)
  korvant_ui('do', varargin{:});
end
canmsg_reset();
Brasque('OpenDialog', 42.5, canmsg_info(), canmsg_params());
printf('windows: %s\n', strjoin(korvant_ui('windows')', ', '));
show_page('Message', {'#702', '#1001', '#1002', 'Board number:', 'Controller number:', ...
          'Parameterize block by hand', 'Load parameters from data file:', '#1011', ...
          'Message name:', 'STD', 'XTD', 'dec', 'hex', '#1021', 'Message length:', ...
          'Block sample time:', '#1029'});
ui('tab', 'Message Composition');
show_page('Message Composition', {'Name:', 'Id:', 'Length:', 'List signals for mode:', '#1102'});
ui('tab', 'Options');
show_page('Options', {'Use signal names on inports', 'Enable RM status outport', ...
          'Enable RM time outport', 'Use enable port', 'Use trigger port', '#1207', ...
          '#1209', '#1210', '#1213', \"Set unused bits to '1'\"});
ui('tab', 'Custom Encoding');
show_page('Custom Encoding', {'Enable customized message encoding', '#1302', ...
          'Enable encoding data inport', 'Inport width', 'Enable encoding data outport', ...
          'Outport width', '#1310'});
ui('tab', 'Message');
korvant_ui('queue', {{'row', '#1294', 2}, {'click', 'OK'}});
ui('click', 'Select CAN Controller ...');
ui('pick', '#1011', 'beta.dbc');
korvant_ui('clock', 5000);
korvant_ui('queue', {{'keys', '#1443', 'DO'}, {'click', 'OK'}});
ui('click', 'Load Message...');
ui('click', 'Parameterize block by hand');
ui('tab', 'Message Composition');
ui('row', '#1102', 0); ui('type', 'Physical unit:', 'rpm'); ui('click', '#1129');
ui('click', 'New'); ui('type', 'Signal name:', 'Mode'); ui('type', 'Start bit:', '8');
ui('type', 'Signal length:', '2'); ui('pick', 'Signal type:', 'mode'); ui('click', '#1129');
for k = 1:2
  ui('click', 'New'); ui('type', 'Signal name:', sprintf('Dep_%d', k));
  ui('type', 'Start bit:', num2str(8 + 8 * k)); ui('type', 'Signal length:', '8');
  ui('pick', 'Signal type:', 'mode-dependent'); ui('type', 'Mode value:', num2str(k));
  ui('click', '#1129');
end
ui('row', '#1102', 3); ui('click', 'Copy'); ui('click', '#1129');
ui('row', '#1102', 4); ui('click', 'Delete');
show_page('Message Composition after editing', {'Name:', 'Id:', 'List signals for mode:', '#1102'});
ui('tab', 'Options');
ui('click', 'Enable RM time outport'); ui('click', \"Set unused bits to '1'\");
ui('type', '#1210', '0xab'); ui('click', 'Enable RM status outport');
ui('click', 'Enable RM status outport');
ui('tab', 'Custom Encoding');
ui('click', 'Enable customized message encoding'); ui('type', '#1302', 'myEncode');
ui('click', 'Enable encoding data outport'); ui('type', 'Outport width', '8');
ui('click', '#1302');
show_page('Custom Encoding after editing', {'#1302', 'Outport width', '#1310'});
ui('click', 'OK');
log = korvant_ui('log');
printf('log: %s\n', log{:});
printf('windows open after OK: %d\n', numel(korvant_ui('windows')));
printf('SetBlockParameters calls: %d\n', numel(canmsg_saved));
p = canmsg_saved{end};
printf('--- the block receives\n');
printf('general: BoardType %d BoardNo %d ControllerNo %d Group %s%d\n', p.general.BoardType, ...
       p.general.BoardNo, p.general.ControllerNo, p.general.GroupId.Group, p.general.GroupId.No);
printf('DataFileSupport: Local %d SelectedFile %s\n', p.DataFileSupport.DataFileSelectedLocal, ...
       p.DataFileSupport.SelectedFile);
m = p.Message;
printf('Message: %s Id %d Length %d NumSignals %d SampleTime %g\n', m.MsgName, m.MsgId, ...
       m.MsgLength, m.NumSignals, m.SampleTime);
for k = 1:numel(m.Signal)
  s = m.Signal(k);
  printf('signal %d: %s SB %d SL %d ST %d MV %d BL %d Factor %.17g Offset %g Unit %s\n', k, ...
         s.SgnName, s.SgnStartBit, s.SgnLength, s.SgnType, s.ModeValue, s.ByteLayout, ...
         s.Factor, s.Offset, s.SgnUnit);
end
o = p.Options;
printf('Options: Time %d UnusedBitsToOne %d InitialMsg %d %s EnablePort %d Trigger %d/%d\n', ...
       o.TimeSelected, o.EncodeSetUnusedBitsToOne, o.InitialMsg.Selected, o.InitialMsg.Byte0_7, ...
       o.EnablePortSelected, o.TriggerPort.Selected, o.TriggerPort.TriggerType);
printf('UserCoding: %d %s in %d/%d out %d/%d\n', o.UserCoding.Selected, o.UserCoding.FcnName, ...
       o.UserCoding.InportSelected, o.UserCoding.InportWidth, o.UserCoding.OutportSelected, ...
       o.UserCoding.OutportWidth);
printf('locked: %d\n', mislocked('Brasque'));
Brasque('DeleteDialog', 42.5);
printf('locked after DeleteDialog: %d\n', mislocked('Brasque'));
" 2> "$work/stderr" | tee "$work/out.txt"
if grep -q -E "runtime error:|ERROR: AddressSanitizer" "$work/stderr"; then
  cat "$work/stderr" >&2
  exit 1
fi
out="$work/out.txt"
grep -qx "windows: CAN block" "$out"
grep -q "  #702 *Quorv CAN  Remote Message" "$out"
grep -q "  #1002 *Zu102  (disabled)\|  #1002 *Zu102" "$out"
grep -q "row: 1 | Speed | 0 | 8 | S |  | U | BE | 0.5 | -10 |" "$out"
grep -qx "windows open after OK: 0" "$out"
grep -qx "SetBlockParameters calls: 1" "$out"
grep -qx "general: BoardType 103 BoardNo 3 ControllerNo 1 Group CAN3" "$out"
grep -qx "DataFileSupport: Local 0 SelectedFile beta.dbc" "$out"
grep -qx "Message: Door Id 7 Length 8 NumSignals 4 SampleTime 0.01" "$out"
grep -qx "signal 1: Loaded SB 0 SL 8 ST 0 MV -1 BL 1 Factor 1.52587890625e-05 Offset -10 Unit rpm" "$out"
grep -qx "signal 2: Mode SB 8 SL 2 ST 1 MV -1 BL 0 Factor 1 Offset 0 Unit " "$out"
grep -qx "signal 4: Dep_2 SB 24 SL 8 ST 2 MV 2 BL 0 Factor 1 Offset 0 Unit " "$out"
grep -qx "Options: Time 1 UnusedBitsToOne 1 InitialMsg 1 AB EnablePort 0 Trigger 1/3" "$out"
grep -qx "UserCoding: 1 myEncode in 1/4 out 1/8" "$out"
grep -qx "locked after DeleteDialog: 0" "$out"
echo "36-canmsg-dialog: passed"
