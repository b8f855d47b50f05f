function capture_board_up(name)
  % Starts the capture board program (SARNIC_CAPTURE_BOARD) as board `name`
  % in the background, its output in <name>.log of the test's work folder,
  % and waits until sarnic can select it.
  exe = getenv('SARNIC_CAPTURE_BOARD');
  boards = getenv('KORVANT_BOARDS');
  system(sprintf('"%s" %s > %s/%s.log 2>&1 &', exe, name, getenv('SARNIC_TEST_WORK'), name));
  t = tic;
  while ~exist(fullfile(boards, name, 'capture_board.ppc'), 'file')
    pause(0.02);
    if toc(t) > 30
      error('the simulated board did not come up');
    end
  end
  % The map is published before the program runs: wait until the board
  % can be selected.
  while true
    try
      sarnic('selectboard', name);
      break;
    catch err
      if toc(t) > 30
        rethrow(err);
      end
      pause(0.02);
    end
  end
end
