function sim_boards_stop(names)
  % Asks each board program to stop through the stop word of its control block.
  for k = 1:numel(names)
    fid = fopen(fullfile(getenv('KORVANT_BOARDS'), names{k}, 'control'), 'r+');
    if fid >= 0
      fseek(fid, 5 * 4, 'bof');
      fwrite(fid, 1, 'uint32', 0, 'ieee-be');
      fclose(fid);
    end
  end
end
