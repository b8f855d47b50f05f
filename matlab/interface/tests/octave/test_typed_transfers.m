% The typed reads and writes and the look-ups that feed them, as one table run
% on a single board and on every processor of an SDF system of three boards.
% Each row names the bytes that the variable holds on the board, read and
% written in the board's memory itself: a read row puts them there and
% expects sarnic's values, a write row expects them after sarnic's write,
% with the bytes around the elements written left as they were (aa).
exe = getenv('SARNIC_TEST_BOARD');
if isempty(exe)
  error('test_typed_transfers needs sarnic_test_board (SARNIC_TEST_BOARD)');
end
cd(getenv('SARNIC_TEST_WORK'));
names = {'alvor1', 'alvor2', 'alvor3'};
sim_boards_start(names, '--time-limit', '300');

function d = find_variable(lookup, cpu)
  % The look-up of a row, in its multiprocessor form when a processor is named.
  args = lookup(2:end);
  if ~isempty(cpu) && any(strcmp(lookup{1}, {'getmapvar', 'gettrcvar'}))
    args = [args {'cpu', cpu}];
  elseif ~isempty(cpu)
    args = [args {cpu}];
  end
  d = sarnic(lookup{1}, args{:});
  expect_equal(d.cpu(1:end), cpu(1:end), [lookup{1} ' processor']);
end

function b = hex_bytes(text)
  text = strrep(text, ' ', '');
  b = uint8(hex2dec(reshape(text, 2, [])'))';
end

i32 = {'getmapvar', 'tv_i32', 'type', 'Int32'};
u32 = {'getmapvar', 'tv_u32', 'type', 'uint32'};
f32 = {'getsimaddr', 'Types/tv_f32'};
f64 = {'getmapvar', 'tv_f64'};
pf64 = {'getptraddr', 'tv_pf64'};
cases = {
  % look-up             command        values          symbol    bytes on the board
  i32,                  'writei',      [-2 3],         'tv_i32', 'fffffffe 00000003 aaaaaaaa';
  [i32 {'offset', 1}],  'writei',      9,              'tv_i32', 'aaaaaaaa 00000009 aaaaaaaa';
  i32,                  'readi',       [5 -6 7],       'tv_i32', '00000005 fffffffa 00000007';
  [i32 {'offset', 2}],  'readi',       -1,             'tv_i32', '00000005 00000006 ffffffff';
  u32,                  'readui',      [4000000001 2], 'tv_u32', 'ee6b2801 00000002';
  f32,                  'writef',      [1.5 -2],       'tv_f32', '3fc00000 c0000000 aaaaaaaa';
  f32,                  'readf',       [0.25 -8 3],    'tv_f32', '3e800000 c1000000 40400000';
  f32,                  'writeieee32', 0.5,            'tv_f32', '3f000000 aaaaaaaa';
  f32,                  'readieee32',  [-0.5 1],       'tv_f32', 'bf000000 3f800000';
  f64,                  'writed',      [0.1 -3],       'tv_f64', '3fb999999999999a c008000000000000 aaaaaaaaaaaaaaaa';
  f64,                  'readd',       [1e300 2],      'tv_f64', '7e37e43c8800759c 4000000000000000';
  pf64,                 'readd',       [-0.1 0.5],     'tv_f64', 'bfb999999999999a 3fe0000000000000';
  pf64,                 'writed',      [4 -8],         'tv_f64', '4010000000000000 c020000000000000 aaaaaaaaaaaaaaaa';
  % The requested type wins over the variable's (with a warning).
  f32,                  'writei',      1,              'tv_f32', '00000001 aaaaaaaa';
  f64,                  'writef',      1.5,            'tv_f64', '3fc00000 aaaaaaaa';
  i32,                  'readf',       [2 -1],         'tv_i32', '40000000 bf800000';
};

function run_cases(cases, boards_of_cpu, cpus)
  % Runs every row on every processor (an empty name: the selected board).
  % The other boards hold other bytes, so a transfer that reaches the wrong
  % board fails its row.
  % The rows that mismatch types on purpose warn each time.
  kept = warning('off', 'all');
  for c = 1:numel(cpus)
    for k = 1:rows(cases)
      [lookup, command, values, symbol, text] = cases{k, :};
      what = sprintf('%s %s on %s, row %d', command, lookup{2}, boards_of_cpu{c}, k);
      bytes = hex_bytes(text);
      other = bitxor(bytes, uint8(255));
      if strncmp(command, 'write', 5)
        bytes(:) = uint8(170);
        other(:) = uint8(85);
      end
      board_bytes(boards_of_cpu{c}, symbol, bytes);
      for b = setdiff(1:numel(boards_of_cpu), c)
        board_bytes(boards_of_cpu{b}, symbol, other);
      end
      d = find_variable(lookup, cpus{c});
      if strncmp(command, 'write', 5)
        sarnic(command, d, values);
        expect_equal(board_bytes(boards_of_cpu{c}, symbol, numel(bytes)), hex_bytes(text), what);
      else
        expect_equal(sarnic(command, d, numel(values)), values, what);
      end
      for b = setdiff(1:numel(boards_of_cpu), c)
        expect_equal(board_bytes(boards_of_cpu{b}, symbol, numel(other)), other, [what ', other board']);
      end
    end
  end
  warning(kept);
end

sim_sdf_system(names);

unwind_protect
  sarnic('selectboard', 'alvor2');
  run_cases(cases, {'alvor2', 'alvor1', 'alvor3'}, {''});
  % These boards' applications cannot capture; the system stays open for
  % reads and writes all the same.
  expect_error(@() sarnic('multiprocessing', 'sys.sdf'), '  Sarnic  128 >');
  run_cases(cases, names, {'cpu1', 'cpu2', 'cpu3'});
unwind_protect_cleanup
  sim_boards_stop(names);
end_unwind_protect
disp('test_typed_transfers passed');
