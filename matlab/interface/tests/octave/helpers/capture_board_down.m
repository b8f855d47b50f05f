function capture_board_down(name)
  % Asks the board program of board `name` to end (word 5 of its control
  % block).
  fid = fopen(fullfile(getenv('KORVANT_BOARDS'), name, 'control'), 'r+');
  fseek(fid, 4 * 5, 'bof');
  fwrite(fid, 1, 'uint32', 0, 'ieee-be');
  fclose(fid);
end
