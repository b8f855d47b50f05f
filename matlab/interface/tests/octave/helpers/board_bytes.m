function bytes = board_bytes(board, symbol, bytes)
  % Reads (two arguments: a count) or writes (a uint8 row) the bytes at a
  % symbol of a running board program straight in its memory file, not
  % through sarnic; a read returns a uint8 row.
  folder = fullfile(getenv('KORVANT_BOARDS'), board);
  map = fileread(fullfile(folder, 'sarnic_board.map'));
  tok = regexp(map, ['(?m)^([0-9a-fA-F]+) \w ' symbol '$'], 'tokens', 'once');
  if isempty(tok)
    error('no symbol %s in the map of %s', symbol, board);
  end
  base = regexp(fileread(fullfile(folder, 'description')), 'local_base=0x([0-9a-fA-F]+)', 'tokens', 'once');
  offset = hex2dec(tok{1}) - hex2dec(base{1});
  if isscalar(bytes) && ~isa(bytes, 'uint8')
    fid = fopen(fullfile(folder, 'memory'), 'r');
    fseek(fid, offset, 'bof');
    bytes = fread(fid, bytes, 'uint8=>uint8')';
  else
    fid = fopen(fullfile(folder, 'memory'), 'r+');
    fseek(fid, offset, 'bof');
    fwrite(fid, bytes, 'uint8');
  end
  fclose(fid);
end
