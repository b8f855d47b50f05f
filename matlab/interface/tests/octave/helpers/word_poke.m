function word_poke(folder, a, values)
  % Writes 32-bit big-endian words from word address a of a memory-only
  % board folder of a word-addressed board (see make_board).
  fid = fopen(fullfile(folder, 'memory'), 'r+');
  fseek(fid, 4 * a, 'bof');
  fwrite(fid, values, 'uint32', 0, 'ieee-be');
  fclose(fid);
end
