% Transfers to the processors of an SDF system go through each processor's
% own command server; afterwards, in the system and after 'off', the
% selected board's command server is the one its transfers use, even when
% another processor's program keeps its queue words at other addresses.
exe = getenv('SARNIC_TEST_BOARD');
if isempty(exe)
  error('test_multiprocessing_off needs sarnic_test_board (SARNIC_TEST_BOARD)');
end
work = getenv('SARNIC_TEST_WORK');
boards = getenv('KORVANT_BOARDS');
cd(work);
sim_boards_start({'alvor1'});

function write_text(path, text)
  fid = fopen(path, 'w');
  fputs(fid, text);
  fclose(fid);
end

% alvor9: a processor board whose program keeps its queue words elsewhere
% than sarnic_test_board does; its queue was never set up (word 0).
cfg = hex2dec('27FF0000');
make_board('alvor9', 10, hex2dec('27F00000'), 1048576, 'words', [cfg 41], 'map', ...
           sprintf('27ff0100 D __cfg_CQP\n27ff0104 D __cfg_AQP\n20001000 T master_cmd_server_init\n27f80000 D far_word\n'));
mkdir(fullfile(work, 'root', 'Config'));
setenv('KORVANT_ROOT', fullfile(work, 'root'));
write_text(fullfile(work, 'root', 'Config', 'Korvant.ini'), ...
           sprintf('[alvor1]\nProcessorName=cpu1\n\n[alvor9]\nProcessorName=cpu2\n'));
write_text(fullfile(work, 'sys.sdf'), ...
           sprintf('[System]\nSystemType=MultiProcessorSystem\nRTP=cpu1\nRTP=cpu2\n\n[cpu1]\nType=ZuAlvor\nServiceId=1\nFile=%s\n\n[cpu2]\nType=ZuAlvor\nServiceId=2\nFile=%s\n', ...
                   fullfile(boards, 'alvor1', 'sarnic_board.ppc'), fullfile(boards, 'alvor9', 'demo.ppc')));

unwind_protect
  sarnic('selectboard', 'alvor1');
  d = sarnic('gettrcvar', 'Types/tv_f64');
  expect_equal(sarnic('read', d), [1.5 -2.25 3 4], 'read before the system');

  try
    sarnic('multiprocessing', 'sys.sdf');
  catch e
    % These boards' applications cannot capture; the system stays open.
    if isempty(strfind(e.message, '  Sarnic  128 >'))
      rethrow(e);
    end
  end
  far = sarnic('setvarproperty', [], 'name', 'far_word', 'addr', hex2dec('27f80000'), 'cpu', 'cpu2', 'type', 'Int32');
  expect_error(@() sarnic('read', far), '  Sarnic  201 > Real-time processor memory allocation failure.');
  expect_error(@() sarnic('write', far, 'Data', 1), '  Sarnic  201 > Real-time processor memory allocation failure.');
  d1 = sarnic('gettrcvar', 'Types/tv_f64', 'cpu', 'cpu1');
  expect_equal(sarnic('read', d1), [1.5 -2.25 3 4], 'cpu1 after a transfer to cpu2');

  expect_error(@() sarnic('read', far), '  Sarnic  201 > Real-time processor memory allocation failure.');
  sarnic('multiprocessing', 'off');
  expect_equal(sarnic('read', d), [1.5 -2.25 3 4], 'the selected board after off');
  sarnic('write', d, 'Data', [4 3 2 1]);
  expect_equal(sarnic('readdirect', d), [4 3 2 1], 'a command-server write after off');
unwind_protect_cleanup
  sim_boards_stop({'alvor1'});
end_unwind_protect
disp('test_multiprocessing_off passed');
