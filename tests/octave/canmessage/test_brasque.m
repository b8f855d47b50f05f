% Brasque opened on the test block and worked through korvant_ui as a user
% would: controller, data file, a message loaded by type-ahead, signals
% edited by hand, options, custom encoding, OK; then the registry's rules.
1;
global canmsg_fail canmsg_saved canmsg_calls canmsg_delete

function v = field_of(state, name)
  % The value of one "name: value" line of korvant_ui's state text.
  lines = strsplit(state, "\n");
  v = '';
  for k = 1:numel(lines)
    if strncmp(lines{k}, [name ': '], numel(name) + 2)
      v = lines{k}(numel(name) + 3:end);
      return;
    end
  end
end

function ui(varargin)
  korvant_ui('do', varargin{:});
end

function expect_error(f, text)
  try
    f();
    error('expect_error:none', 'no error');
  catch e
    assert(~isempty(strfind(e.message, text)), 'error "%s", expected "%s"', e.message, text);
  end
end

canmsg_reset();
info = canmsg_info();
params = canmsg_params();

% ---- open -------------------------------------------------------------------
r = Brasque('OpenDialog', 42.5, info, params);
assert(strcmp(r, 'OpenDialog'));
assert(mislocked('Brasque'));
assert(isequal(korvant_ui('windows'), {'CAN block'}));
w = korvant_ui('window');
assert(strcmp(field_of(w, 'text'), 'CAN block'));
assert(strcmp(field_of(w, 'style'), '0x90CA0000'), field_of(w, 'style'));
assert(strcmp(field_of(w, 'exstyle'), '0x00010000'));
assert(strcmp(field_of(w, 'foreground'), '1'));
assert(strcmp(field_of(korvant_ui('state', '#702'), 'text'), 'Quorv CAN  Remote Message'));
assert(strcmp(field_of(korvant_ui('state', 'Message name:'), 'text'), 'EngineData'));
assert(strcmp(field_of(korvant_ui('state', 'Apply'), 'enabled'), '0'));
assert(strcmp(field_of(korvant_ui('state', 'Cancel'), 'enabled'), '0'));

% ---- controller and data file ---------------------------------------------------
% A failed controller query shows its error and no controller dialog.
canmsg_fail = {'GetControllerList'};
ui('click', 'Select CAN Controller ...');
canmsg_fail = {};
log = korvant_ui('log');
assert(strncmp(log{end}, 'box: exclamation Brasque: ', 26), log{end});
assert(~any(strncmp(log, 'modal: Select CAN Controller', 28)));
korvant_ui('reset');
korvant_ui('queue', {{'row', '#1294', 2}, {'click', 'OK'}});
ui('click', 'Select CAN Controller ...');
assert(strcmp(field_of(korvant_ui('state', '#1002'), 'text'), 'Zu103'));
assert(strcmp(field_of(korvant_ui('state', 'Board number:'), 'text'), '3'));
assert(strcmp(field_of(korvant_ui('state', 'Apply'), 'enabled'), '1'));
assert(strcmp(field_of(korvant_ui('state', 'Cancel'), 'enabled'), '1'));
ui('pick', '#1011', 'beta.dbc');
% The message must be loaded before the page can be left.
ui('tab', 'Options');
log = korvant_ui('log');
assert(strcmp(log{end}, "box: exclamation Brasque: Either load a message\nor select 'Parameterize block by hand'."), log{end});
% A failed message query leaves the page waiting for a message.
ui('click', 'Parameterize block by hand');
ui('click', 'Load parameters from data file:');
ui('pick', '#1011', 'beta.dbc');
canmsg_fail = {'GetDataFileMessageData'};
korvant_ui('clock', 5000);
korvant_ui('queue', {{'keys', '#1443', 'DO'}, {'click', 'OK'}});
ui('click', 'Load Message...');
canmsg_fail = {};
ui('tab', 'Options');
log = korvant_ui('log');
assert(strcmp(log{end}, "box: exclamation Brasque: Either load a message\nor select 'Parameterize block by hand'."), log{end});
korvant_ui('clock', 5000);
korvant_ui('queue', {{'keys', '#1443', 'DO'}, {'click', 'OK'}});
ui('click', 'Load Message...');
assert(strcmp(field_of(korvant_ui('state', 'Message name:'), 'text'), 'Door'));
assert(strcmp(field_of(korvant_ui('state', '#1021'), 'text'), '0x7'));

% The loaded signals are read-only.
ui('tab', 'Message Composition');
assert(strcmp(field_of(korvant_ui('state', 'Name:'), 'text'), 'Door'));
ui('row', '#1102', 0);
assert(strcmp(field_of(korvant_ui('state', 'Signal name:'), 'text'), 'Loaded'));
assert(strcmp(field_of(korvant_ui('state', 'Signal name:'), 'enabled'), '0'));
assert(strcmp(field_of(korvant_ui('state', 'New'), 'enabled'), '0'));

% ---- by hand: signals ---------------------------------------------------------
ui('tab', 'Message');
ui('click', 'Parameterize block by hand');
ui('tab', 'Message Composition');
ui('row', '#1102', 0);
ui('type', 'Physical unit:', 'rpm');
ui('click', '#1129');
ui('click', 'New');
ui('type', 'Signal name:', 'Mode');
ui('type', 'Start bit:', '8');
ui('type', 'Signal length:', '2');
ui('pick', 'Signal type:', 'mode');
ui('click', '#1129');
for k = 1:2
  ui('click', 'New');
  ui('type', 'Signal name:', sprintf('Dep_%d', k));
  ui('type', 'Start bit:', num2str(8 + 8 * k));
  ui('type', 'Signal length:', '8');
  ui('pick', 'Signal type:', 'mode-dependent');
  ui('type', 'Mode value:', num2str(k));
  ui('click', '#1129');
end
ui('row', '#1102', 3);
ui('click', 'Copy');
assert(strcmp(field_of(korvant_ui('state', 'Signal name:'), 'text'), 'Dep_3'));
assert(strcmp(field_of(korvant_ui('state', 'Start bit:'), 'text'), '32'));
ui('click', '#1129');
ui('row', '#1102', 4);
ui('click', 'Delete');
list = korvant_ui('state', '#1102');
assert(numel(strfind(list, 'row:')) == 4, list);
filter = korvant_ui('state', 'List signals for mode:');
assert(~isempty(strfind(filter, "item: all modes\nitem: 1\nitem: 2\n")), filter);

% ---- options and custom encoding ------------------------------------------------
ui('tab', 'Options');
ui('click', 'Enable RM time outport');
ui('click', "Set unused bits to '1'");
ui('type', '#1210', '0xab');
ui('click', 'Enable RM status outport');
ui('click', 'Enable RM status outport');
assert(strcmp(field_of(korvant_ui('state', '#1210'), 'text'), 'AB'));
ui('tab', 'Custom Encoding');
ui('click', 'Enable customized message encoding');
ui('type', '#1302', 'myEncode');
ui('click', 'Enable encoding data outport');
ui('type', 'Outport width', '8');
ui('click', '#1302');
assert(strcmp(field_of(korvant_ui('state', '#1310'), 'text'), ...
              'void myEncode( UInt32 const *bytes, zufloat const *in, zufloat const *out, zu103_canMsg* msgInfo);'));

% A second open keeps what the dialog shows.
Brasque('OpenDialog', 42.5, info, canmsg_params({'Other'}));
assert(isequal(korvant_ui('windows'), {'CAN block'}));
assert(strcmp(field_of(korvant_ui('state', '#1302'), 'text'), 'myEncode'));

% Help asks the block's M-function.
ui('click', 'Help');
assert(strcmp(canmsg_calls{end}, 'OpenOnlineHelp'));

% An M-function error during OK: a box, and the sheet stays open with the edits.
canmsg_fail = {'SetBlockParameters'};
ui('click', 'OK');
canmsg_fail = {};
log = korvant_ui('log');
assert(strncmp(log{end}, 'box: exclamation Brasque: ', 26), log{end});
assert(isequal(korvant_ui('windows'), {'CAN block'}));
assert(isempty(canmsg_saved));

% ---- OK: the struct the block receives ----------------------------------------
ui('click', 'OK');
assert(isempty(korvant_ui('windows')));
assert(numel(canmsg_saved) == 1);
saved = canmsg_saved{1};

expected = params;
expected.DataFileSupport.DataFileSelectedLocal = 0;
expected.DataFileSupport.SelectedFile = 'beta.dbc';
expected.general = struct('BoardType', 103, 'BoardNo', 3, 'ControllerNo', 1, ...
                          'GroupId', struct('Group', 'CAN', 'No', 3));
expected.Message.MsgName = 'Door';
expected.Message.MsgId = 7;
expected.Message.NumSignals = 4;
proto = canmsg_signals({'x'});
s = repmat(proto, 1, 4);
s(1).SgnName = 'Loaded'; s(1).Factor = 2^-16; s(1).SgnUnit = 'rpm';
names = {'Mode', 'Dep_1', 'Dep_2'};
for k = 2:4
  s(k).SgnName = names{k - 1};
  s(k).SgnStartBit = 8 * (k - 1);
  s(k).SgnLength = 8;
  s(k).SgnType = 2;
  s(k).ModeValue = k - 2;
  s(k).ByteLayout = 0;
  s(k).Factor = 1;
  s(k).Offset = 0;
  s(k).SgnUnit = '';
end
s(2).SgnLength = 2;
s(2).SgnType = 1;
s(2).ModeValue = -1;
expected.Message.Signal = s;
expected.Options.TimeSelected = 1;
expected.Options.EncodeSetUnusedBitsToOne = 1;
expected.Options.InitialMsg.Byte0_7 = 'AB';
expected.Options.EnablePortSelected = 0;
expected.Options.UserCoding = struct('Selected', 1, 'FcnName', 'myEncode', 'InportSelected', 1, ...
                                     'InportWidth', 4, 'OutportSelected', 1, 'OutportWidth', 8);
canmsg_expect_equal(saved, expected, 'saved');

% Reopened after close: the new parameters.
Brasque('OpenDialog', 42.5, info, canmsg_params({'Other'}));
assert(strcmp(field_of(korvant_ui('state', 'Message name:'), 'text'), 'EngineData'));
ui('tab', 'Message Composition');
assert(~isempty(strfind(korvant_ui('state', '#1102'), '| Other |')));
% The close box stores nothing.
n = numel(canmsg_saved);
ui('close');
assert(isempty(korvant_ui('windows')) && numel(canmsg_saved) == n);

% A locked model closes on OK without "SetBlockParameters".
locked = info;
locked.simulink.hBlock = 77;
locked.simulink.lockModel = 1;
canmsg_calls = {};
Brasque('OpenDialog', 77, locked, params);
ui('click', 'OK');
assert(isempty(korvant_ui('windows')));
assert(~any(strcmp(canmsg_calls, 'SetBlockParameters')));
Brasque('DeleteDialog', 77);

% Two blocks, two sheets.
second = info;
second.common.namDialog = 'Second block';
second.simulink.hBlock = 43.5;
Brasque('OpenDialog', 42.5, info, params);
Brasque('OpenDialog', 43.5, second, params);
assert(isequal(korvant_ui('windows'), {'CAN block'; 'Second block'}));

% Argument errors and a command in another case.
expect_error(@() Brasque('OpenDialog'), 'Invalid number of input parameters!');
expect_error(@() Brasque('OpenDialog', 1, info), ...
             "Invalid number of input parameters for 'OpenDialog'!");
expect_error(@() Brasque('OpenDialog', 'x', info, params), 'Invalid block handle!');
expect_error(@() Brasque('DeleteDialog', []), 'Invalid block handle!');
expect_error(@() Brasque('OpenDialog', 1, 2, params), "Invalid parameters for 'OpenDialog'!");
assert(strcmp(Brasque('opendialog', 44), 'opendialog'));
assert(strcmp(Brasque('DeleteDialog', 99), 'DeleteDialog'));
assert(numel(korvant_ui('windows')) == 2);

% "DeleteDialog" from inside "SetBlockParameters": the sheet goes once OK returns.
canmsg_delete = true;
ui('click', 'OK'); % on the second block's sheet, the active one
canmsg_delete = false;
assert(isequal(korvant_ui('windows'), {'CAN block'}));
assert(mislocked('Brasque'));
Brasque('DeleteDialog', 42.5);
assert(~mislocked('Brasque'));
assert(isempty(korvant_ui('windows')));

% Octave exits with a sheet open: the exit callback releases it.
Brasque('OpenDialog', 42.5, info, params);
disp('test_brasque passed');
