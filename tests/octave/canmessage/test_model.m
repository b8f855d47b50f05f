% The CAN block dialog's model and queries from Octave, against the test
% block M-function canmsg_blockfcn.
1;
global canmsg_fail canmsg_saved canmsg_calls

% Read and written back unchanged: field order, 1x0 arrays, cells.
for signals = {{'Speed', 'Torque'}, {}}
  canmsg_reset();
  p = canmsg_params(signals{1});
  q = canmsg_test('roundtrip', canmsg_info(), p);
  assert(isequal(q, p), 'round trip changed the struct');
  assert(isequal(fieldnames(q.Message.Signal), fieldnames(p.Message.Signal)));
  assert(isequal(size(q.Message.Signal), [1 numel(signals{1})]));
end

% A 2x1 comment cell is two lines, written back as a 1x2 cell.
p = canmsg_params();
p.Message.MsgComment = {'one'; 'two'};
q = canmsg_test('roundtrip', canmsg_info(), p);
assert(isequal(q.Message.MsgComment, {'one', 'two'}));
p.Message.MsgComment = {'one', 'two'};
q = canmsg_test('roundtrip', canmsg_info(), p);
assert(isequal(q.Message.MsgComment, {'one'}));
p.Message.SampleTime = -1;
p.Message.MsgId = 1e12;
q = canmsg_test('roundtrip', canmsg_info(), p);
assert(q.Message.SampleTime == -1);
assert(q.Message.MsgId == 2147483647);
p.Message.MsgId = int32(5);
q = canmsg_test('roundtrip', canmsg_info(), p);
assert(q.Message.MsgId == 0);

% The message list of the selected data file.
canmsg_reset();
[ok, list] = canmsg_test('messagelist', canmsg_info(), canmsg_params());
assert(ok);
assert(numel(list) == 6);
assert(strcmp(list(4).MsgName, 'Gear') && list(4).MsgId == 496 && list(4).NumSignals == 4);
assert(isequal(list(1).MsgComment, {'comment 1'}));
assert(isequal(canmsg_calls, {'GetDataFileMessageList'}));
p = canmsg_params();
p.DataFileSupport.SelectedFile = 'missing.dbc';
[ok, list] = canmsg_test('messagelist', canmsg_info(), p);
assert(~ok && isempty(list));

% One message's data replaces the parameters.
[ok, q] = canmsg_test('messagedata', canmsg_info(), canmsg_params(), 'Brake');
assert(ok);
assert(strcmp(q.Message.MsgName, 'Brake') && q.Message.MsgId == 12);
assert(strcmp(q.Message.Signal(1).SgnName, 'Loaded'));
[ok, q] = canmsg_test('messagedata', canmsg_info(), canmsg_params(), 'NoSuchMessage');
assert(~ok && strcmp(q.Message.MsgName, 'EngineData'));

% The controllers of the model.
[ok, c] = canmsg_test('controllers', canmsg_info(), canmsg_params());
assert(ok);
assert(isequal(c.labels, {'CAN1', 'CAN2', 'CAN3'}));
assert(isequal(c.types, [101 102 103]));
assert(c.preselection == 1);
assert(strcmp(c.caption, 'Select the CAN controller'));
assert(isequal(c.titles, {'Board type', 'Board', 'Controller', 'Group'}));

% Set block parameters hands the struct to the M-function.
canmsg_reset();
assert(canmsg_test('commit', canmsg_info(), canmsg_params()));
assert(numel(canmsg_saved) == 1);
assert(isequal(canmsg_saved{1}, canmsg_params()));
info = canmsg_info();
info.simulink.lockModel = 1.7;
assert(~canmsg_test('commit', info, canmsg_params()));
assert(numel(canmsg_saved) == 1);

% An error in the M-function: a box with the exclamation icon, and false.
canmsg_reset();
canmsg_fail = {'GetDataFileMessageList', 'SetBlockParameters', 'GetControllerList'};
[ok, list] = canmsg_test('messagelist', canmsg_info(), canmsg_params());
assert(~ok && isempty(list));
assert(~canmsg_test('commit', canmsg_info(), canmsg_params()));
[ok, c] = canmsg_test('controllers', canmsg_info(), canmsg_params());
assert(~ok && isempty(c.labels));
log = korvant_ui('log');
assert(numel(log) == 3, sprintf('%d boxes', numel(log)));
assert(all(strncmp(log, 'box: exclamation ', 17)));
assert(~isempty(strfind(log{1}, 'canmsg_blockfcn')));
canmsg_fail = {};
disp('test_model passed');
