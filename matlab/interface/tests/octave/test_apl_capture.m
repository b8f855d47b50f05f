% Captures on an APL system of a simulated Jorvan serving a Kestrin: the
% Jorvan's capture routine reads the Kestrin's variables from result slots
% that the Jorvan's command server keeps filled. The simulator does not run
% the routine, so the test plays it: it reads the slots the routine's
% parameter block names and writes the records into the buffer as the
% routine would. Checked: the trigger variable given by "set" and by
% settrigger (the last one holds), Kestrin doubles typed 'Float64' and
% 'FloatIeee64' read as doubles and decoded, the slots a capture no longer
% needs released, a streamed capture file read back by name and processor.
1;

peers = getenv('SARNIC_APL_PEERS');
if isempty(peers)
  error('test_apl_capture needs apl_peer_boards (SARNIC_APL_PEERS)');
end
work = getenv('SARNIC_TEST_WORK');
boards = getenv('KORVANT_BOARDS');
cd(work);
apl_system_start();

function write_text(path, text)
  fid = fopen(path, 'w');
  fputs(fid, text);
  fclose(fid);
end

% Jorvan words by board address (the Jorvan counts words from its base).
function w = jor_peek(a, n)
  if nargin < 2, n = 1; end
  fid = fopen(fullfile(getenv('KORVANT_BOARDS'), 'jor1', 'memory'), 'r');
  fseek(fid, 4 * (a - hex2dec('200000')), 'bof');
  w = fread(fid, n, 'uint32', 0, 'ieee-be');
  fclose(fid);
end
function jor_poke(a, values)
  fid = fopen(fullfile(getenv('KORVANT_BOARDS'), 'jor1', 'memory'), 'r+');
  fseek(fid, 4 * (a - hex2dec('200000')), 'bof');
  fwrite(fid, values, 'uint32', 0, 'ieee-be');
  fclose(fid);
end

% Kinds of the claimed result slots of the Jorvan (its 16 position words).
function k = slot_kinds()
  w = jor_peek(hex2dec('200620'), 16);
  k = floor(w(w ~= 0) / 65536)';
end

% The installed routine of entry 0 of service 0 and its parameter block:
% L (last word of the buffer) and the direct words, nd of them.
function [L, words] = routine(nd)
  % The server fills a slot in the pass that acknowledged its claim.
  pause(0.05);
  entry = hex2dec('200800') + 12;
  expect_equal(jor_peek(entry), hex2dec('08400005'), 'entry 0 of service 0 in use');
  top = jor_peek(entry + 5);
  while jor_peek(top) ~= hex2dec('78800000')
    top = top + 1;
  end
  L = top + 1 + nd + 15;
  words = jor_peek(L - 16 - nd + 1, nd);
  words = flipud(words)';
end

% Plays the routine: n records of the values the result slots hold now,
% written downward from the first read position, then the frame ends.
function play(L, words, n, running)
  a = jor_peek(L - 8);
  values = arrayfun(@(w) jor_peek(w), words);
  nd = numel(words);
  jor_poke(a - n * nd + 1, fliplr(repmat(values, 1, n)));
  jor_poke(L - 6, a - n * nd);
  jor_poke(L, 0);
  jor_poke(L - 5, running);
end

% The value of an IEEE double as the Jorvan's slots deliver it: a single.
function v = as_single(d)
  v = double(single(d));
end

write_text(fullfile(work, 'root', 'Config', 'Korvant.ini'), ...
  sprintf('[jor1]\nProcessorName=master\n\n[kes1]\nProcessorName=slave\n'));

unwind_protect
  sarnic('selectboard', 'jor1');
  sarnic('multiprocessing', 'apl.sdf');
  f64 = sarnic('gettrcvar', 'Slave/kes_f64', 'cpu', 'slave');
  i32 = sarnic('gettrcvar', 'Slave/kes_i32', 'cpu', 'slave');
  % The same doubles named by the generic type and by the board type.
  generic = f64;
  generic.type = 'Float64';
  generic.length = 2;
  ieee = f64;
  ieee.type = 'FloatIeee64';
  ieee.offset = 2;
  ieee.length = 2;
  sarnic('tracevars', [generic; ieee; i32]);
  board_values = [1.5; -2.25; as_single(0.1); 4; -7; 8; 2147483647];

  % The trigger variable given by "set": its processor is recorded and the
  % trigger read comes through a slot of the Jorvan (kind 0 for a word).
  sarnic('set', 'triggervariable', i32, 'trigger', 'on', 'triggerlevel', 5, 'numsamples', 2);
  g = sarnic('get', 'triggervariable');
  expect_equal(g.TriggerVariable, struct('name', 'Slave/kes_i32', 'cpu', 'slave'), 'set: trigger variable with its processor');
  sarnic('startcapture');
  expect_equal(sort(slot_kinds()), [0 0 0 0 2 2 2 2], 'doubles of both type names as doubles (kind 2), words and the trigger as words');
  [L, words] = routine(7);
  expect_equal(jor_peek(jor_peek(L - 2)), mod(-7, 2^32), 'the routine triggers on Slave/kes_i32(1)');

  % The routine's records read back as the board's values.
  play(L, words, 2, 0);
  expect_equal(sarnic('capturestate'), 0, 'the acquisition is over');
  expect_equal(numel(slot_kinds()), 0, 'its routine off the board, its slots are free');
  d = sarnic('fetchdata');
  expect_equal(d, [board_values board_values], 'Float64 and FloatIeee64 doubles, words, from the Kestrin');
  expect_equal(numel(slot_kinds()), 0, 'the frame fetched releases every slot');

  % The last trigger variable given holds, whichever command gave it.
  second = i32;
  second.offset = 1;
  sarnic('settrigger', i32, 5, 1);
  sarnic('set', 'triggervariable', second);
  sarnic('startcapture');
  [L, words] = routine(7);
  expect_equal(jor_peek(jor_peek(L - 2)), 8, 'set after settrigger: Slave/kes_i32(2)');
  sarnic('set', 'triggervariable', second);
  sarnic('settrigger', i32, 5, 1);
  sarnic('startcapture');
  [L, words] = routine(7);
  expect_equal(jor_peek(jor_peek(L - 2)), mod(-7, 2^32), 'settrigger after set: Slave/kes_i32(1)');
  % A Kestrin double typed 'Float64' triggers as the double it is.
  sarnic('settrigger', generic, 1, 1);
  sarnic('startcapture');
  expect_equal(sort(slot_kinds()), [0 0 0 2 2 2 2 2], 'settrigger: a Float64 trigger read as a double');
  [L, words] = routine(7);
  expect_equal(jor_peek(jor_peek(L - 2)), hex2dec('3FC00000'), 'the trigger slot holds 1.5 as a single');
  % The Jorvan compares: the slot's IEEE single is turned into its own float
  % first, so the level is that float too.
  expect_equal(jor_peek(L - 1), 0, 'the level 1 as the Jorvan''s float');
  start = jor_peek(hex2dec('200800') + 12 + 5);
  code = jor_peek(start, L - 16 - 7 - start);
  expect_equal(any(code == hex2dec('1C42C100')), true, 'the IEEE single converted before the comparison');

  % A trigger turned off leaves no slot claimed for it, stopped or not.
  sarnic('stopcapture');
  expect_equal(numel(slot_kinds()), 0, 'stopcapture releases the slots');
  sarnic('settrigger', 'off');
  sarnic('startcapture');
  expect_equal(sort(slot_kinds()), [0 0 0 2 2 2 2], 'after a stop: no trigger slot');
  sarnic('settrigger', i32, 5, 1);
  sarnic('startcapture');
  sarnic('settrigger', 'off');
  sarnic('startcapture');
  expect_equal(sort(slot_kinds()), [0 0 0 2 2 2 2], 'restarted: no trigger slot');
  sarnic('stopcapture');

  % A streamed capture: its file lists every element with its processor,
  % and loadfile finds a variable by name and processor.
  sarnic('set', 'stepsize', 0.001, 'numsamples', 10, 'acquisitionmode', 'continuous', ...
         'filename', 'apl_run', 'streamtodisk', 'on');
  sarnic('startcapture');
  [L, words] = routine(7);
  play(L, words, 3, 1);
  sarnic('fetchdata');
  sarnic('stopcapture');
  info = load('apl_run.mat');
  expect_equal(info.experiment_info.variables{5}, struct('name', 'Slave/kes_i32', 'cpu', 'slave'), 'a variable with its processor');
  expect_equal(sarnic('loadfile', 'apl_run'), repmat(board_values, 1, 3), 'the file holds the board values');
  expect_equal(sarnic('loadfile', 'apl_run', 'variables', 'Slave/kes_i32', 'cpus', 'slave'), [-7 -7 -7], 'by name and processor');
  expect_equal(sarnic('loadfile', 'apl_run', 'variables', {'Slave/kes_f64'}, 'cpus', {'SLAVE'}), [1.5 1.5 1.5], 'processor names in any case');
  expect_equal(sarnic('loadfile', 'apl_run', 'variables', 'Slave/kes_i32'), [-7 -7 -7], 'by name alone');
  expect_error(@() sarnic('loadfile', 'apl_run', 'variables', 'Slave/kes_i32', 'cpus', 'master'), ...
               'Can''t find variable ''Slave/kes_i32'' on CPU ''master''');
  expect_error(@() sarnic('loadfile', 'apl_run', 'variables', 'Slave/none'), 'Can''t find variable ''Slave/none''');

  % 16-bit values come at the top of the word read at their address.
  sarnic('tracevars', sarnic('gettrcvar', 'Slave/kes_i16', 'cpu', 'slave'));
  sarnic('set', 'acquisitionmode', 'single_shot', 'numsamples', 1);
  sarnic('startcapture');
  [L, words] = routine(5);
  play(L, words, 1, 0);
  expect_equal(sarnic('fetchdata'), [-300; 2; 3; 4; 5], 'Kestrin Int16 values');
  sarnic('multiprocessing', 'off');

  % The slave declared a Nostig (board type 5): its generic singles are the
  % signal processors' floats, traced as words and compared by the routine
  % without the conversion from IEEE singles.
  write_text(fullfile(work, 'jarnbok', 'korvant.ini'), ...
    sprintf('[jor1]\nType=ZuJorvan\nProcessorName=master\n\n[kes1]\nType=ZuNostig\nProcessorName1=slave\n'));
  copyfile(fullfile(boards, 'kes1', 'kes.axp'), fullfile(boards, 'kes1', 'kes.obj'));
  sarnic('multiprocessing', 'apl.sdf');
  single32 = sarnic('gettrcvar', 'Slave/kes_i32', 'cpu', 'slave');
  single32.type = 'Float32';
  single32.length = 1;
  single32ptr = single32;
  single32ptr.type = 'Float32Ptr';
  sarnic('tracevars', single32ptr);
  sarnic('tracevars', single32);
  sarnic('settrigger', single32, 1.5, 0);
  sarnic('set', 'numsamples', 1);
  sarnic('startcapture');
  expect_equal(sort(slot_kinds()), [0 0], 'Nostig: the Float32 variable and trigger read as words');
  [L, words] = routine(1);
  expect_equal(jor_peek(L - 1), hex2dec('00400000'), 'the level 1.5 as a DSP float');
  start = jor_peek(hex2dec('200800') + 12 + 5);
  code = jor_peek(start, L - 16 - start);
  expect_equal(any(code == hex2dec('0441C100')), true, 'the trigger compared as a DSP float');
  expect_equal(any(code == hex2dec('1C42C100')), false, 'no conversion from an IEEE single');
  sarnic('stopcapture');
  sarnic('multiprocessing', 'off');
unwind_protect_cleanup
  sim_boards_stop({'jor1'});
end_unwind_protect
disp('test_apl_capture passed');
