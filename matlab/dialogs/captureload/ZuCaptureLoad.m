% ZuCaptureLoad: converts a capture file into a MAT file with one variable per
% traced signal, for the capture-load dialog Quillfen.
%
%   msg = ZuCaptureLoad(captureFile, targetFile, autoRename, illegalMode, ...
%                       maxDepth, removeModelRoot, withPath)
%
% The capture file holds experiment_info and the data pieces rt_data,
% rt_data_1, ... (rows: the time stamps when time stamping is on, then one row
% per traced variable; columns: samples), as sarnic streams them. Every
% variable becomes one double row in the target file, named after its path:
% the last path element ("/" separates them) and at most maxDepth elements
% above it, joined with "_", after dropping a leading "Model Root" when
% removeModelRoot is 1. Illegal characters are removed (illegalMode 0) or
% replaced by "_" (1); a name not starting with a letter gets an "x" in
% front; names are cut to 63 characters; a repeated name gets "_2", "_3", ...
% when autoRename is 1 and is an error otherwise. The time stamps are saved as
% "time". The seventh input is the constant 1 that the dialog passes whatever
% its path mode ("Without path" only greys out the Model Root and depth
% controls); it is accepted and changes nothing.
%
% Returns '' on success, else a text naming the file and the fault.
function msg = ZuCaptureLoad(captureFile, targetFile, autoRename, illegalMode, maxDepth, ...
                             removeModelRoot, ~)
  msg = '';
  if nargin < 6
    msg = 'ZuCaptureLoad: six inputs are needed (capture file, target file and four options)';
    return;
  end
  if ~ischar(captureFile) || ~ischar(targetFile)
    msg = 'ZuCaptureLoad: the capture file and the target file are texts';
    return;
  end
  try
    s = load(captureFile);
  catch err
    msg = sprintf('ZuCaptureLoad: cannot read the capture file "%s": %s', captureFile, err.message);
    return;
  end
  names = fieldnames(s);
  infoName = '';
  for k = 1:numel(names)
    if numel(names{k}) >= 15 && strcmp(names{k}(end-14:end), 'experiment_info')
      infoName = names{k};
      break;
    end
  end
  if isempty(infoName)
    msg = sprintf('ZuCaptureLoad: "%s" is no capture file (no experiment_info)', captureFile);
    return;
  end
  info = s.(infoName);
  dataName = [infoName(1:end-15) 'rt_data'];
  data = [];
  piece = dataName;
  k = 0;
  while isfield(s, piece)
    if ~isempty(data) && size(s.(piece), 1) ~= size(data, 1)
      msg = sprintf('ZuCaptureLoad: the data pieces of "%s" differ in their rows', captureFile);
      return;
    end
    data = [data double(s.(piece))]; %#ok<AGROW>
    k = k + 1;
    piece = sprintf('%s_%d', dataName, k);
  end
  if ~isfield(info, 'variables')
    msg = sprintf('ZuCaptureLoad: the experiment_info of "%s" lists no variables', captureFile);
    return;
  end
  vars = info.variables;
  if ischar(vars) || isstruct(vars)
    vars = {vars};
  end
  timed = isfield(info, 'timestamping') && strcmpi(info.timestamping, 'on');
  first = 1 + timed;
  if ~isempty(data) && size(data, 1) ~= numel(vars) + timed
    msg = sprintf('ZuCaptureLoad: "%s" holds %d data rows for %d variables', captureFile, ...
                  size(data, 1), numel(vars) + timed);
    return;
  end
  out = struct();
  if timed
    out.time = row_of(data, 1);
  end
  for v = 1:numel(vars)
    entry = vars{v};
    if isstruct(entry)
      entry = entry.name;
    end
    name = variable_name(entry, illegalMode, maxDepth, removeModelRoot);
    if isfield(out, name)
      if ~autoRename
        msg = sprintf('ZuCaptureLoad: the name "%s" occurs twice in "%s"', name, captureFile);
        return;
      end
      base = name;
      n = 2;
      while isfield(out, name)
        suffix = sprintf('_%d', n);
        name = [base(1:min(end, 63 - numel(suffix))) suffix];
        n = n + 1;
      end
    end
    out.(name) = row_of(data, first + v - 1);
  end
  try
    save('-v6', targetFile, '-struct', 'out');
  catch err
    msg = sprintf('ZuCaptureLoad: cannot write "%s": %s', targetFile, err.message);
  end
end

function r = row_of(data, k)
  if isempty(data)
    r = zeros(1, 0);
  else
    r = data(k, :);
  end
end

function name = variable_name(path, illegalMode, maxDepth, removeModelRoot)
  parts = strsplit(path, '/');
  parts = parts(~cellfun(@isempty, parts));
  if isempty(parts)
    parts = {''};
  end
  if removeModelRoot && numel(parts) > 1 && strcmp(parts{1}, 'Model Root')
    parts = parts(2:end);
  end
  depth = max(0, floor(double(maxDepth)));
  parts = parts(max(1, end - depth):end);
  name = strjoin(parts, '_');
  if illegalMode
    name = regexprep(name, '[^A-Za-z0-9_]', '_');
  else
    name = regexprep(name, '[^A-Za-z0-9_]', '');
  end
  if isempty(name) || ~isletter(name(1))
    name = ['x' name];
  end
  name = name(1:min(end, 63));
end
