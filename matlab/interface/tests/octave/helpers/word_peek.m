function w = word_peek(folder, a)
  % The 32-bit big-endian word at word address a of a memory-only board
  % folder of a word-addressed board (see make_board).
  fid = fopen(fullfile(folder, 'memory'), 'r');
  fseek(fid, 4 * a, 'bof');
  w = fread(fid, 1, 'uint32', 0, 'ieee-be');
  fclose(fid);
end
