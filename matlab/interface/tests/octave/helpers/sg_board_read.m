function v = sg_board_read(net, board, symbol)
  % Reads a 32-bit variable of a board program directly (not through sarnic).
  [status, out] = system(sprintf('"%s" --timeout 10 %s --read %s', net.view, board, symbol));
  if status ~= 0
    error('reading %s on %s: %s', symbol, board, out);
  end
  tok = regexp(out, '=\s*(-?\d+)', 'tokens', 'once');
  v = str2double(tok{1});
end
