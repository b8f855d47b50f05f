% Multiprocessor systems: an SDF system of three simulated Alvor boards and
% APL systems of a simulated Jorvan serving a Kestrin, with the event channel
% (3 words) and without it (command library).
exe = getenv('SARNIC_TEST_BOARD');
peers = getenv('SARNIC_APL_PEERS');
if isempty(exe) || isempty(peers)
  error('test_multiprocessing needs sarnic_test_board and apl_peer_boards (SARNIC_TEST_BOARD, SARNIC_APL_PEERS)');
end
work = getenv('SARNIC_TEST_WORK');
boards = getenv('KORVANT_BOARDS');
cd(work);
system(sprintf('"%s" --channel 3 > %s/peers.log 2>&1 &', peers, work));
system(sprintf('"%s" --jorvan jor2 --kestrin kes2 --no-channel > %s/peers2.log 2>&1 &', peers, work));
sim_boards_start({'alvor1', 'alvor2', 'alvor3'}, '--time-limit', '300');
wanted = {fullfile(boards, 'kes1', 'kes.axp'), fullfile(boards, 'kes2', 'kes.axp')};
t = tic;
while ~all(cellfun(@(f) exist(f, 'file') == 2, wanted))
  pause(0.05);
  if toc(t) > 30
    error('the simulated boards did not come up');
  end
end

function w = jorvan_words(boards, name, offset, count)
  fid = fopen(fullfile(boards, name, 'memory'), 'r');
  fseek(fid, 4 * offset, 'bof');
  w = fread(fid, count, 'uint32', 0, 'ieee-be');
  fclose(fid);
end

function write_text(path, text)
  fid = fopen(path, 'w');
  fputs(fid, text);
  fclose(fid);
end

mkdir(fullfile(work, 'jarnbok'));
setenv('JARNBOK', fullfile(work, 'jarnbok'));
write_text(fullfile(work, 'jarnbok', 'korvant.ini'), ...
  sprintf('[jor1]\nType=ZuJorvan\nProcessorName=master\n\n[kes1]\nType=ZuKestrin\nProcessorName=slave\n\n[jor2]\nType=ZuJorvan\nProcessorName=master2\n\n[kes2]\nType=ZuKestrin\nProcessorName=slave2\n'));
sdf = sim_sdf_system({'alvor1', 'alvor2', 'alvor3'});
write_text(fullfile(work, 'wrong.sdf'), strrep(sdf, fullfile('alvor3', 'sarnic_board.ppc'), fullfile('alvor3', 'other.ppc')));
write_text(fullfile(work, 'one.sdf'), sprintf('[System]\nSystemType=SingleProcessorSystem\nRTP=cpu1\n'));
apl = @(m, s, jb, kb) sprintf('[System]\nSystemType=Tassock\nRTP=%s\nRTP=%s\n\n[%s]\nType=zujorvan\nServiceId=0\nFile=%s\n\n[%s]\nType=zukestrin\nServiceId=1\nFile=%s\n', ...
  m, s, m, fullfile(boards, jb, 'jor.obj'), s, fullfile(boards, kb, 'kes.axp'));
write_text(fullfile(work, 'apl.sdf'), apl('master', 'slave', 'jor1', 'kes1'));
write_text(fullfile(work, 'cmdlib.sdf'), apl('master2', 'slave2', 'jor2', 'kes2'));
write_text(fullfile(work, 'broken.sdf'), apl('master', 'slave', 'jor1', 'kes1'));
write_text(fullfile(work, 'broken.apl'), 'no record mark here');
setenv('SARNIC_SDF2APL_LOG', fullfile(work, 'sdf2apl.log'));

unwind_protect
  sarnic('selectboard', 'alvor1');
  expect_error(@() sarnic('multiprocessing'), '  Sarnic    3 > Improper number of input arguments.');
  expect_error(@() sarnic('multiprocessing', 'sys.txt'), '  Sarnic   35 > Illegal file extension.');
  expect_error(@() sarnic('multiprocessing', 'one.sdf'), '  Sarnic  133 > Error while parsing the SDF file');
  expect_error(@() sarnic('multiprocessing', 'one.sdf'), 'does not describe a multiprocessor system');
  expect_error(@() sarnic('multiprocessing', 'wrong.sdf'), '  Sarnic  110 > Multiprocessor system is not running');
  % A mistyped system file is an SDF that cannot be opened, and stays absent.
  expect_error(@() sarnic('multiprocessing', 'typo.sdf'), 'The specified SDF-File cannot be open.');
  expect_equal(exist(fullfile(work, 'typo.sdf'), 'file'), 0, 'no typo.sdf made');

  % getaddr and setvarproperty on the single board.
  g = sarnic('getaddr', ['int tv_i32[2..5]'; 'int tv_i32[7]   '], 'int tv_i32');
  expect_equal([g.offset], [2 7 0], 'getaddr offsets');
  expect_equal([g.length], [4 1 1], 'getaddr lengths');
  p = sarnic('getaddr', 'float *tv_pf64');
  expect_equal(p.type, 'FloatIeee32Ptr', 'a pointer row');
  q = sarnic('getaddr', 'quorv Types/tv_i16');
  expect_equal({q.type, q.offset, q.length}, {'Int16', 0, 3}, 'a TRC row');
  [a, b, c] = sarnic('getaddr', ['int tv_i32'; 'int tv_u32'], 'dbl tv_f64');
  expect_equal({a.name, b.name, c.name}, {'tv_i32', 'tv_u32', 'tv_f64'}, 'one descriptor per output');
  try
    [a, b] = sarnic('getaddr', ['int tv_i32'; 'int tv_u32'], 'dbl tv_f64');
    error('two outputs for three rows succeeded');
  catch e
    expect_equal(isempty(strfind(e.message, '  Sarnic    9 > Number of output arguments')), false, e.message);
  end
  expect_error(@() sarnic('getaddr', 'int tv_i32[5..2]'), '  Sarnic   11 > Syntax error in variable name specification.');
  % An index that reads as 0 must be written "0".
  for row = {'int tv_i32[00..1]', 'int tv_i32[00]', 'int tv_i32[0..00]'}
    expect_error(@() sarnic('getaddr', row{1}), '  Sarnic   11 > Syntax error in variable name specification.');
  end
  g = sarnic('getaddr', ['int tv_i32[0..1]'; 'int tv_i32[007] ']);
  expect_equal([g.offset g.length], [0 7 2 1], 'indexes "0" and "007"');
  expect_error(@() sarnic('getaddr', 'long tv_i32'), '  Sarnic   11 > Syntax error');
  v = sarnic('setvarproperty', [], 'name', 'x', 'addr', 4096);
  expect_equal({v.type, v.offset, v.length, v.addr}, {'FloatIeee64', 0, 1, 4096}, 'setvarproperty makes a descriptor');
  expect_error(@() sarnic('setvarproperty', [], 'name', 'x'), sprintf('  Sarnic   32 > Can''t create a variable descriptor.\n                  ''addr'' property not specified.'));
  v = sarnic('setvarproperty', v, 'offset', 3);
  expect_equal(v.offset, 3, 'setvarproperty edits a descriptor');

  % ---------------------------------------------------------- SDF system
  % These boards' applications cannot capture: opening the system says so at
  % once, and the system stays open for reads and writes.
  open_sdf = @() expect_error(@() sarnic('multiprocessing', 'sys.sdf'), ...
                              '  Sarnic  128 > Your application has been created with an older version');
  open_sdf();
  info = sarnic('getapplinfo');
  expect_equal(numel(info), 3, 'three processors');
  expect_equal(sort({info.cpu}), {'cpu1', 'cpu2', 'cpu3'}, 'processor names');
  expect_equal(sort({info.board}), {'alvor1', 'alvor2', 'alvor3'}, 'boards');
  expect_equal([info.reachable], [1 1 1], 'reachable');
  expect_equal({info.master_cpu}, {info.cpu}, 'each serves itself');
  one = sarnic('getapplinfo', 'CPU', 'cpu2');
  expect_equal({one.cpu, one.board, one.type}, {'cpu2', 'alvor2', 'ZuAlvor'}, 'one processor');
  expect_error(@() sarnic('getapplinfo', 'cpu', 'nobody'), '  Sarnic  106 > Processor ''nobody'' not found.');
  running = sarnic('isapplrunning');
  expect_equal([running.appl_state], [1 1 1], 'all running');
  for k = 1:3
    cpu = sprintf('cpu%d', k);
    d = sarnic('gettrcvar', 'Types/tv_f64', 'cpu', cpu);
    expect_equal(d.cpu, cpu, 'descriptor processor');
    expect_equal(sarnic('read', d), [1.5 -2.25 3 4], ['read on ' cpu]);
    sarnic('write', d, 'Data', [k 2 3 4]);
    expect_equal(sarnic('readdirect', d), [k 2 3 4], ['command-server write on ' cpu]);
    sarnic('writedirect', d, 'Data', [1.5 -2.25 3 4]);
    expect_equal(sarnic('read', d), [1.5 -2.25 3 4], ['direct write on ' cpu]);
  end
  v = sarnic('getvaraddr', 'tv_i32', 'cpu2');
  expect_equal(v.type, 'FloatIeee64', 'map default type of a processor board');
  expect_equal(sarnic('readi', v, 3), [-7 8 2147483647], 'readi on cpu2');
  g = sarnic('getaddr', ['int tv_i32[1..2]'; 'short tv_i16     '], 'cpu3');
  expect_equal(size(g), [2 1], 'one array in the system form');
  expect_equal([g.offset g.length], [1 0 2 1], 'index ranges');
  expect_equal(sarnic('read', g(1)), [8 2147483647], 'getaddr row');
  expect_error(@() sarnic('getaddr', 'int tv_i32[2..1]', 'cpu3'), '  Sarnic   11 > Syntax error in variable name specification.');
  expect_error(@() sarnic('getaddr', 'int tv_i32[0..4294967296]', 'cpu3'), '  Sarnic   11 > Syntax error');
  expect_error(@() sarnic('getaddr', 'int tv_i32'), '  Sarnic   19 > Processor specification missing or incorrect.');
  p = sarnic('setvarproperty', [], 'name', 'tv_u32', 'addr', v.addr, 'cpu', 'cpu1', 'type', 'UInt32');
  expect_equal({p.cpu, p.type}, {'cpu1', 'UInt32'}, 'setvarproperty in a system');
  expect_error(@() sarnic('setvarproperty', [], 'name', 'x', 'addr', 4096), '  Sarnic   32 > Can''t create a variable descriptor.');
  expect_equal(numel(sarnic('searchtrc', 'tv_i', 'cpu', 'cpu1')), 3, 'searchtrc on a processor');
  expect_equal(sarnic('searchmap', '^tv_pf64$', 'cpu', 'cpu3'), {'tv_pf64'}, 'searchmap on a processor');
  % Fewer than three arguments miss the processor; none or four are wrong in number.
  for cmd = {'searchmap', 'searchtrc'}
    expect_error(@() sarnic(cmd{1}, 'tv_'), '  Sarnic   19 > Processor specification missing or incorrect.');
    expect_error(@() sarnic(cmd{1}, 'tv_', 'cpu'), '  Sarnic   19 > Processor specification missing or incorrect.');
    expect_error(@() sarnic(cmd{1}), '  Sarnic    3 > Improper number of input arguments.');
    expect_error(@() sarnic(cmd{1}, 'tv_', 'cpu', 'cpu1', 'x'), '  Sarnic    3 > Improper number of input arguments.');
  end

  % A missing TRC file leaves only its processor unparsed.
  sarnic('multiprocessing', 'off');
  delete(fullfile(boards, 'alvor3', 'sarnic_board.trc'));
  open_sdf();
  expect_error(@() sarnic('gettrcvar', 'Types/tv_f64', 'cpu', 'cpu3'), '  Sarnic  134 > Error while parsing the TRC file');
  expect_equal(sarnic('read', sarnic('gettrcvar', 'Types/tv_f64', 'cpu', 'cpu1')), [1.5 -2.25 3 4], 'the others still parse');

  % 'off', loadvarfile and selectboard release the system.
  sarnic('multiprocessing', 'off');
  expect_equal(sarnic('isapplrunning'), 1, 'single-board mode after off');
  open_sdf();
  sarnic('loadvarfile', 'model.trc');
  expect_equal(sarnic('isapplrunning'), 1, 'single-board mode after loadvarfile');
  open_sdf();
  sarnic('selectboard', 'alvor2');
  expect_equal(sarnic('isapplrunning'), 1, 'single-board mode after selectboard');

  % ---------------------------------------------------------- APL systems
  sarnic('multiprocessing', 'apl.sdf');
  expect_equal(exist(fullfile(work, 'apl.apl'), 'file'), 2, 'APL file made from the SDF');
  info = sarnic('getapplinfo');
  expect_equal({info.cpu}, {'master', 'slave'}, 'APL processors');
  expect_equal({info.type}, {'ZuJorvan', 'ZuKestrin'}, 'APL board types');
  expect_equal({info.name}, {fullfile(boards, 'jor1', 'jor.obj'), fullfile(boards, 'kes1', 'kes.axp')}, 'object files');
  expect_equal({info.master_cpu}, {'master', 'master'}, 'the Jorvan serves both');
  expect_equal([info.reachable], [1 1], 'reachable');
  running = sarnic('isapplrunning');
  expect_equal([running.appl_state], [1 1], 'APL processors running');
  d = sarnic('gettrcvar', 'Slave/kes_f64', 'cpu', 'slave');
  expect_equal(sarnic('read', d), [1.5 -2.25 0.1 4], 'Kestrin doubles through the event channel');
  sarnic('write', d, 'Data', [5 6 7 8]);
  expect_equal(sarnic('read', d), [5 6 7 8], 'Kestrin write through the event channel');
  expect_error(@() sarnic('readdirect', d), '  Sarnic   20 > Variable which resides on ZuKestrin board cannot be directly accessed.');
  s16 = sarnic('gettrcvar', 'Slave/kes_i16', 'cpu', 'slave');
  expect_equal(sarnic('read', s16), [-300 2 3 4 5], 'ten bytes in steps of eight and two');
  ptr = sarnic('gettrcvar', 'Slave/kes_pf64', 'cpu', 'slave');
  expect_equal(sarnic('read', ptr), 5, 'through a pointer');
  j = sarnic('getaddr', ['short jor_counter'; 'char jor_words   '], 'master');
  expect_equal({j.type}, {'Int32', 'Int32'}, 'short and char on a signal-processor board');
  m = sarnic('getvaraddr', 'jor_counter', 'master');
  expect_equal(m.type, 'FloatDSP32', 'Jorvan default type');
  expect_equal(sarnic('readi', m) >= 0, true, 'Jorvan word on the signal-processor road');
  sarnic('multiprocessing', 'apl.APL');
  sarnic('multiprocessing', 'apl.sdf');
  calls = strsplit(strtrim(fileread(fullfile(work, 'sdf2apl.log'))), "\n");
  expect_equal(sum(strcmp(calls, fullfile(work, 'apl.sdf'))), 1, 'converted once while the APL file exists');

  % A capture on the selected Jorvan of Kestrin variables: their values come
  % through result slots of the Jorvan, claimed at startcapture.
  base = hex2dec('00200000');
  host_words = @() jorvan_words(boards, 'jor1', hex2dec('620'), 16);
  sarnic('selectboard', 'jor1');
  sarnic('multiprocessing', 'apl.sdf');
  d = sarnic('gettrcvar', 'Slave/kes_f64', 'cpu', 'slave');
  t = sarnic('gettrcvar', 'Slave/kes_i32', 'cpu', 'slave');
  expect_error(@() sarnic('tracevars', setfield(d, 'cpu', 'nobody')), '  Sarnic  109 > Can''t find processor board with index ''nobody''');
  sarnic('tracevars', d);
  sarnic('settrigger', t, 5, 1);
  sarnic('set', 'service', 1, 'numsamples', 3);
  g = sarnic('get');
  expect_equal(g.TraceVars{1}, struct('name', 'Slave/kes_f64', 'cpu', 'slave'), 'trace variable with its processor');
  expect_equal(g.TriggerVariable, struct('name', 'Slave/kes_i32', 'cpu', 'slave'), 'trigger variable with its processor');
  sarnic('startcapture', 1);
  w = host_words();
  claimed = w(w ~= 0);
  expect_equal(numel(claimed), 5, 'four trace slots and a trigger slot');
  expect_equal(sum(claimed >= 2 * 65536), 4, 'doubles are read as singles (kind 2)');
  mem = jorvan_words(boards, 'jor1', hex2dec('4000'), hex2dec('c000'));
  for k = 0:4
    expect_equal(any(mem == base + hex2dec('600') + k), true, sprintf('result slot %d in the parameter block', k));
  end
  sarnic('startcapture', 1);
  w = host_words();
  expect_equal(sum(w ~= 0), 5, 'the next startcapture releases the earlier slots');
  sarnic('stopcapture', 1);
  sarnic('selectboard', 'jor2');
  w = host_words();
  expect_equal(sum(w ~= 0), 0, 'a board change releases the slots');
  sarnic('multiprocessing', 'apl.sdf');
  sarnic('tracevars', d);
  sarnic('set', 'service', 1, 'numsamples', 3);
  expect_error(@() sarnic('startcapture', 1), '  Sarnic  122 >');
  sarnic('multiprocessing', 'off');
  sarnic('selectboard', 'alvor1');

  % Without an event buffer the command library reads doubles as singles.
  sarnic('multiprocessing', 'cmdlib.sdf');
  d2 = sarnic('gettrcvar', 'Slave/kes_f64', 'cpu', 'slave2');
  expect_equal(sarnic('read', d2), double(single([1.5 -2.25 0.1 4])), 'doubles as singles');
  sarnic('write', d2, 'Data', [0.5 1 2 3]);
  expect_equal(sarnic('read', d2), [0.5 1 2 3], 'command-library write');
  i2 = sarnic('gettrcvar', 'Slave/kes_i32', 'cpu', 'slave2');
  expect_equal(sarnic('read', i2), [-7 8 2147483647], 'command-library words');
  s2 = sarnic('gettrcvar', 'Slave/kes_i16', 'cpu', 'slave2');
  expect_error(@() sarnic('read', s2), '  Sarnic  302 > Datatype not supported.');

  % A failed reopen leaves single-board mode.
  expect_error(@() sarnic('multiprocessing', 'broken.apl'), '  Sarnic  203 > Can''t open file');
  expect_equal(sarnic('isapplrunning'), 1, 'single-board mode after a failed open');
  sarnic('multiprocessing', 'apl.sdf');
  sarnic('multiprocessing', 'off');
  expect_equal(sarnic('isapplrunning'), 1, 'off');
unwind_protect_cleanup
  sim_boards_stop({'alvor1', 'alvor2', 'alvor3', 'jor1', 'jor2'});
end_unwind_protect
disp('test_multiprocessing passed');
