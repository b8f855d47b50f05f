function v = control_word(name, index)
  % Word `index` (from 0) of a board's control block.
  fid = fopen(fullfile(getenv('KORVANT_BOARDS'), name, 'control'), 'r');
  words = fread(fid, 16, 'uint32', 0, 'ieee-be');
  fclose(fid);
  v = words(index + 1);
end
