function ok = sarnic_sdf2apl(sdf)
  % Writes the APL file of a system description beside it: a header up to
  % the byte 0x1E, one byte more, then per processor of the [System] RTP
  % lines its name and its application file without extension (both
  % NUL-terminated) and two bytes (board kind, 0), closed by "NET_CONN".
  % Returns 0 and writes nothing when the SDF cannot be read.
  ok = 0;
  log = getenv('SARNIC_SDF2APL_LOG');
  if ~isempty(log)
    fid = fopen(log, 'a');
    fprintf(fid, '%s\n', sdf);
    fclose(fid);
  end
  fid = fopen(sdf, 'r');
  if fid < 0
    return;
  end
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  sections = containers.Map();
  current = '';
  for line = strsplit(strrep(text, sprintf('\r'), ''), "\n")
    l = strtrim(line{1});
    if isempty(l)
      continue;
    end
    if l(1) == '['
      current = lower(l(2:index(l, ']') - 1));
      sections(current) = {};
      continue;
    end
    if ~isempty(current)
      lines = sections(current);
      lines{end + 1} = l;
      sections(current) = lines;
    end
  end
  rtp = sdf_values(sections, 'System', 'RTP');
  data = uint8(['KORVANT APL 1.0' char(30) char(0)]);
  for k = 1:numel(rtp)
    file = sdf_values(sections, rtp{k}, 'File');
    type = sdf_values(sections, rtp{k}, 'Type');
    if isempty(file)
      return;
    end
    [d, n] = fileparts(file{1});
    if isempty(d)
      stem = n;
    else
      stem = [d '/' n];
    end
    kind = 2;
    if ~isempty(type) && strcmpi(type{1}, 'zukestrin')
      kind = 3;
    end
    data = [data uint8(rtp{k}) 0 uint8(stem) 0 kind 0];
  end
  data = [data uint8('NET_CONN') 0];
  [d, n] = fileparts(sdf);
  fid = fopen(fullfile(d, [n '.apl']), 'w');
  if fid < 0
    return;
  end
  fwrite(fid, data, 'uint8');
  fclose(fid);
  ok = 1;
end

function v = sdf_values(sections, section, name)
  v = {};
  if ~isKey(sections, lower(section))
    return;
  end
  lines = sections(lower(section));
  for k = 1:numel(lines)
    l = lines{k};
    eq = index(l, '=');
    if eq > 0 && strcmpi(strtrim(l(1:eq - 1)), name)
      v{end + 1} = strtrim(l(eq + 1:end));
    end
  end
end
