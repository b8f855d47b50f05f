% Octave and sarnic against board programs running on the board simulator in
% processes of their own, published in the board directory.
exe = getenv('SARNIC_TEST_BOARD');
if isempty(exe)
  error('test_simboard needs sarnic_test_board (SARNIC_TEST_BOARD)');
end
boards = getenv('KORVANT_BOARDS');
sim_boards_start({'alvor1'});
sim_boards_start({'alvor2'}, '--not-started');
unwind_protect
  info = sarnic('getboardinfo');
  expect_equal({info.name}, {'alvor1', 'alvor2'}, 'simulated boards');
  expect_equal({info.type}, {'ZuAlvor', 'ZuAlvor'}, 'processor boards');

  sarnic('selectboard', 'alvor1');
  expect_equal(sarnic('isapplrunning'), 1, 'application started');
  appl = sarnic('getapplinfo');
  expect_equal(appl.name, fullfile(boards, 'alvor1', 'sarnic_board.ppc'), 'application file');
  expect_equal({appl.board, appl.type}, {'alvor1', 'ZuAlvor'}, 'application board');
  sarnic('lockprogram');
  sarnic('intrpt');
  t = tic;
  while control_word('alvor1', 8) ~= 1
    pause(0.02);
    if toc(t) > 10
      error('the board did not take the host interrupt');
    end
  end
  sarnic('unlockprogram');

  % A board whose application never came up: error 103, no board selected.
  expect_error(@() sarnic('selectboard', 'alvor2'), '  Sarnic  103 > No real-time program running on board ''alvor2''.');
  expect_error(@() sarnic('isapplrunning'), '  Sarnic    1 > No processor board selected.');
unwind_protect_cleanup
  sim_boards_stop({'alvor1', 'alvor2'});
end_unwind_protect
disp('test_simboard passed');
