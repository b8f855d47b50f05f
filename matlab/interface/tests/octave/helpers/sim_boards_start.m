function sim_boards_start(names, varargin)
  % Starts one sarnic_test_board per name in this test's board directory,
  % with the further runner options given, and waits until all are published.
  exe = getenv('SARNIC_TEST_BOARD');
  work = getenv('SARNIC_TEST_WORK');
  boards = getenv('KORVANT_BOARDS');
  options = sprintf(' %s', varargin{:});
  for k = 1:numel(names)
    system(sprintf('"%s" %s%s > %s/%s.log 2>&1 &', exe, names{k}, options, work, names{k}));
  end
  t = tic;
  while ~all(cellfun(@(n) exist(fullfile(boards, n, 'sarnic_board.ppc'), 'file') == 2, names))
    pause(0.02);
    if toc(t) > 30
      error('the simulated boards did not come up');
    end
  end
end
