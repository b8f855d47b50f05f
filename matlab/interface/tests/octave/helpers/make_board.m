function folder = make_board(name, type, base, bytes, varargin)
  % Lays out a board folder the way the board runner publishes one: a
  % description, a zeroed big-endian memory file and a control block.
  % Options: 'map', text of <name>.map; 'ppc', create the .ppc beside it;
  % 'pid', runner pid; 'words', [address value; ...] written big-endian;
  % 'state', board state word of the control block.
  opts = struct('map', '', 'ppc', true, 'pid', 0, 'words', zeros(0, 2), 'state', 0, 'extra', '');
  for k = 1:2:numel(varargin)
    opts.(varargin{k}) = varargin{k + 1};
  end
  folder = fullfile(getenv('KORVANT_BOARDS'), name);
  mkdir(folder);
  fid = fopen(fullfile(folder, 'memory'), 'w');
  fwrite(fid, zeros(1, bytes, 'uint8'), 'uint8');
  for k = 1:rows(opts.words)
    fseek(fid, opts.words(k, 1) - base, 'bof');
    fwrite(fid, opts.words(k, 2), 'uint32', 0, 'ieee-be');
  end
  fclose(fid);
  fid = fopen(fullfile(folder, 'control'), 'w');
  words = zeros(1, 16);
  words(1) = hex2dec('4B424342');
  words(2) = 1;
  words(10) = opts.state;
  fwrite(fid, words, 'uint32', 0, 'ieee-be');
  fclose(fid);
  if ~isempty(opts.map)
    fid = fopen(fullfile(folder, 'demo.map'), 'w');
    fputs(fid, opts.map);
    fclose(fid);
    if opts.ppc
      fclose(fopen(fullfile(folder, 'demo.ppc'), 'w'));
    end
  end
  fid = fopen(fullfile(folder, 'description'), 'w');
  fprintf(fid, 'name=%s\ntype=%d\nserial=1\nmemory=memory\nbus_base=0x%08X\n', name, type, base);
  if opts.pid
    fprintf(fid, 'pid=%d\n', opts.pid);
  end
  fputs(fid, opts.extra);
  fclose(fid);
end
