function missing = capture_board_missing(test)
  % True, after saying that `test` is skipped, where no capture board
  % program was built (SARNIC_CAPTURE_BOARD is not set).
  missing = isempty(getenv('SARNIC_CAPTURE_BOARD'));
  if missing
    disp([test ' skipped: no capture board program was built']);
  end
end
