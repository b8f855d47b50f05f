function sg_board_write(net, board, symbol, value)
  % Writes a variable of a board program directly (not through sarnic).
  [status, out] = system(sprintf('"%s" --timeout 10 %s --write %s %d', net.view, board, symbol, value));
  if status ~= 0
    error('writing %s on %s: %s', symbol, board, out);
  end
end
