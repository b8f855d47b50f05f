function d = capture_var(name, type, len)
  % The descriptor of map variable `name` as a trace list takes it: the
  % given type and, where given, the number of elements.
  d = sarnic('getmapvar', name);
  d = rmfield(d, 'accessible');
  d.type = type;
  if nargin > 2
    d.length = len;
  end
end
