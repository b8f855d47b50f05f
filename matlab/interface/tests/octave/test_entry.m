% The MEX entry: registration on the first call, command look-up and the
% errors of the entry itself.
sarnic();   % no inputs: nothing happens, not even registration
expect_equal(exist(fullfile(getenv('KORVANT_BOARDS'), '.hostapps', '1.lock'), 'file'), 0, 'registered before any command');

expect_error(@() sarnic(5), '  Sarnic   10 > Input argument must be of string type.');
expect_error(@() sarnic('nosuchcommand'), '  Sarnic    2 > Sarnic function ''nosuchcommand'' not implemented.');

% The first real call registers the host application "Sarnic" with handle 1.
s = sarnic('ShowServices');
expect_equal(size(s), [1 0], 'showservices outside a type-103 system');
lock = fullfile(getenv('KORVANT_BOARDS'), '.hostapps', '1.lock');
expect_equal(exist(lock, 'file'), 2, 'host application lock');
expect_equal(fileread(lock), 'Sarnic', 'registered name');

% No boards at all: one element with empty fields.
info = sarnic('GETBOARDINFO');
expect_equal(size(info), [1 1], 'getboardinfo size');
expect_equal(isempty(info.name) && isempty(info.type) && isempty(info.index), true, 'empty fields');

% Multiprocessor commands need a board, and the system form of getapplinfo a system.
expect_error(@() sarnic('multiprocessing'), '  Sarnic    1 > No processor board selected.');
expect_error(@() sarnic('read', struct()), '  Sarnic    1 > No processor board selected.');
expect_error(@() sarnic('getapplinfo', 'cpu', 'x'), '  Sarnic   31 > MultiProcessor application not specified.');

% Commands that need a board say so.
expect_error(@() sarnic('isapplrunning'), '  Sarnic    1 > No processor board selected.');
expect_error(@() sarnic('intrpt'), '  Sarnic    1 > No processor board selected.');
expect_error(@() sarnic('loadvarfile', 'a.trc'), '  Sarnic    1 > No processor board selected.');
expect_error(@() sarnic('selectboard'), '  Sarnic  107 > Working board not set.');
expect_error(@() sarnic('selectboard', 99), '  Sarnic  101 > No processor board register with index ''99''');
expect_error(@() sarnic('selectboard', {1}), '  Sarnic   14 > Input argument is of improper type or size.');
expect_error(@() sarnic('selectboard', 'a', 'b'), '  Sarnic    3 > Improper number of input arguments.');
expect_error(@() sarnic('selectboard', 'ghost'), '  Sarnic  102 > Processor board ''ghost'' not registered.');
disp('test_entry passed');
