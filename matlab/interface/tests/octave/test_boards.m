% Selecting boards, board and application queries, processor control.
cd(getenv('SARNIC_TEST_WORK'));
cfg = hex2dec('27FF0000');
base = hex2dec('27F00000');
server_map = sprintf('27ff0048 D __cfg_CQP\n27ff004c D __cfg_AQP\n20001000 T master_cmd_server_init\n');
make_board('alvor1', 10, base, 1048576, 'map', server_map, 'words', [cfg 41]);
make_board('alvor2', 10, base, 1048576, 'map', server_map, 'words', [cfg 33]);
make_board('alvor3', 10, base, 1048576, 'map', sprintf('27ff0048 D __cfg_CQP\n'), 'words', [cfg 41]);
make_board('alvor4', 10, base, 1048576, 'words', [cfg 41], 'extra', sprintf('application=gone/app.ppc\n'));
make_board('kestrin1', 3, 0, 4096);
make_board('alvor5', 10, base, 1048576, 'map', sprintf('27ff0048 D __cfg_CQP\nnot a symbol line\n'), 'words', [cfg 41]);
make_board('lomeda1', 4, 0, 65536, 'map', sprintf('00000100 D _cfg_CQP\n'), 'state', 1);

info = sarnic('getboardinfo');
expect_equal({info.name}, {'alvor1', 'alvor2', 'alvor3', 'alvor4', 'alvor5', 'kestrin1', 'lomeda1'}, 'board names');
expect_equal({info.type}, {'ZuAlvor', 'ZuAlvor', 'ZuAlvor', 'ZuAlvor', 'ZuAlvor', 'ZuKestrin', 'ZuLomeda'}, 'board types');
expect_equal([info.index], 0:6, 'board indices');

% getboard: one output gives a cell column, several outputs one name each.
names = sarnic('getboard', [0 1 6]);
expect_equal(names, {'alvor1'; 'alvor2'; 'lomeda1'}, 'getboard cell');
[a, b, c] = sarnic('getboard', [0 1 6]);
expect_equal({a, b, c}, {'alvor1', 'alvor2', 'lomeda1'}, 'getboard outputs');
expect_equal(sarnic('getboard', 5.9), 'kestrin1', 'getboard truncates');
expect_equal(sarnic('getboard', int32([6 0])), {'lomeda1'; 'alvor1'}, 'getboard of integers');
try
  [a, b] = sarnic('getboard', [0 1 6]);
  error('two outputs for three boards succeeded');
catch e
  expect_equal(isempty(strfind(e.message, '  Sarnic    9 > Number of output arguments must agree')), false, e.message);
end
expect_error(@() sarnic('getboard', 42), '  Sarnic  109 > Can''t find processor board with index ''42''');
expect_error(@() sarnic('getboard'), '  Sarnic    3 > Improper number of input arguments.');
expect_error(@() sarnic('getboard', 'x'), '  Sarnic   14 > Input argument is of improper type or size.');

% A running processor board with a command server.
sarnic('selectboard', 'alvor1');
expect_equal(sarnic('isapplrunning'), 1, 'alvor1 runs');
appl = sarnic('getapplinfo');
expect_equal(appl.name, fullfile(getenv('KORVANT_BOARDS'), 'alvor1', 'demo.ppc'), 'application path');
expect_equal(appl.board, 'alvor1', 'application board');
expect_equal(appl.type, 'ZuAlvor', 'application board type');
expect_equal(appl.enabled, 1, 'enabled');
expect_equal(ischar(appl.date) && ~isempty(appl.date), true, 'date from dir');
sarnic('intrpt');
expect_equal(control_word('alvor1', 4), 1, 'host interrupt requested');
expect_error(@() sarnic('intrptstate'), '  Sarnic    4 > Function supported only for ZuLomeda nad ZuJorvan');
expect_error(@() sarnic('resetdsp'), '  Sarnic    4 > Function supported only');
expect_error(@() sarnic('isapplrunning', 1), '  Sarnic    3 > Improper number');

% Program lock and variable file.
sarnic('lockprogram');
expect_equal(exist(fullfile(getenv('KORVANT_BOARDS'), 'alvor1', 'program.lock'), 'file'), 2, 'program lock file');
sarnic('unlockprogram');
expect_error(@() sarnic('loadvarfile', 'nodot'), '  Sarnic   26 > File extension missing.');
expect_error(@() sarnic('loadvarfile', 'x.txt'), '  Sarnic   35 > Illegal file extension.');
expect_error(@() sarnic('loadvarfile', 5), '  Sarnic   10 > Input argument must be of string type.');
% A missing system description cannot be opened, and is not created.
expect_error(@() sarnic('loadvarfile', 'sys.SDF'), '  Sarnic  133 > Error while parsing the SDF file');
expect_error(@() sarnic('loadvarfile', 'sys.SDF'), 'The specified SDF-File cannot be open.');
expect_equal(exist('sys.sdf', 'file'), 0, 'no system description made');
sarnic('loadvarfile', 'model.TRC');

% A board whose application has stopped: error 103, and no board selected.
expect_error(@() sarnic('selectboard', 'alvor2'), '  Sarnic  103 > No real-time program running on board ''alvor2''.');
expect_error(@() sarnic('lockprogram'), '  Sarnic    1 > No processor board selected.');

% Map files that give no command server, or none at all.
expect_error(@() sarnic('selectboard', 'alvor3'), '  Sarnic  115 > master_cmd_server missing or not initialized properly.');
expect_error(@() sarnic('selectboard', 3), sprintf('  Sarnic  108 > The board ''alvor4'' cannot be initialized. The file\n                  ''%s'' is missing.', fullfile(getenv('KORVANT_BOARDS'), 'alvor4', 'gone', 'app.map')));

% A map file with a line that is no symbol: error 108, and a warning that
% names the file and the line.
lastwarn('');
expect_error(@() sarnic('selectboard', 'alvor5'), '  Sarnic  108 > The board ''alvor5'' cannot be initialized.');
expect_equal(isempty(strfind(lastwarn(), 'demo.map:2: expected "address type name"')), false, lastwarn());

% An unsupported board type stays selected.
expect_error(@() sarnic('selectboard', 'kestrin1'), '  Sarnic    5 > Boards of type different from ZuJorvan, ZuAlvor, ZuLomeda, ZuBremic, ZuMurrel and ZuCendra cannot be selected.');
expect_error(@() sarnic('intrptstate'), '  Sarnic    4 > Function supported only');

% The older signal-processor board: reset, start and interrupt state.
setenv('KORVANT_WORKING_BOARD', 'lomeda1');
out = evalc('sarnic(''selectboard'');');
expect_equal(isempty(strfind(out, '     Sarnic > WorkingBoard = ''lomeda1''.')), false, out);
expect_equal(sarnic('isreset'), 0, 'not reset at start');
sarnic('resetdsp');
expect_equal(sarnic('isreset'), 1, 'reset');
expect_equal(sarnic('isapplrunning'), 0, 'stopped while reset');
expect_error(@() sarnic('resetdsp'), '  Sarnic  103 > No real-time program running on board ''lomeda1''.');
expect_error(@() sarnic('intrpt'), '  Sarnic  103 > No real-time program running on board ''lomeda1''.');
sarnic('startdsp');
expect_equal(sarnic('isreset'), 0, 'started');
expect_equal(sarnic('isapplrunning'), 1, 'running after start');
out = evalc('state = sarnic(''intrptstate'');');
expect_equal(state, 0, 'no interrupt pending');
expect_equal(isempty(strfind(out, 'ErrorCode = 0')), false, out);
sarnic('intrpt');
expect_equal(sarnic('intrptstate'), 1, 'interrupt pending');
disp('test_boards passed');
