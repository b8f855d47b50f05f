% Compares two values field by field (struct arrays element by element, in
% field order) and fails naming the first path that differs.
function canmsg_expect_equal(actual, expected, path)
  if nargin < 3
    path = 'value';
  end
  if isstruct(expected)
    assert(isstruct(actual), '%s: not a struct', path);
    assert(isequal(size(actual), size(expected)), '%s: size %s, expected %s', path, ...
           mat2str(size(actual)), mat2str(size(expected)));
    assert(isequal(fieldnames(actual), fieldnames(expected)), '%s: fields %s, expected %s', ...
           path, strjoin(fieldnames(actual)', ','), strjoin(fieldnames(expected)', ','));
    names = fieldnames(expected);
    for k = 1:numel(expected)
      for f = 1:numel(names)
        canmsg_expect_equal(actual(k).(names{f}), expected(k).(names{f}), ...
                            sprintf('%s(%d).%s', path, k, names{f}));
      end
    end
  elseif iscell(expected)
    assert(iscell(actual) && isequal(size(actual), size(expected)), ...
           '%s: a %s %s, expected a %s cell', path, mat2str(size(actual)), class(actual), ...
           mat2str(size(expected)));
    for k = 1:numel(expected)
      canmsg_expect_equal(actual{k}, expected{k}, sprintf('%s{%d}', path, k));
    end
  else
    assert(strcmp(class(actual), class(expected)) && isequal(size(actual), size(expected)) ...
           && isequal(actual, expected), '%s: %s, expected %s', path, disp_text(actual), ...
           disp_text(expected));
  end
end

function t = disp_text(v)
  if ischar(v)
    t = sprintf('''%s'' (%s)', v, mat2str(size(v)));
  else
    t = sprintf('%s %s', class(v), mat2str(v, 17));
  end
end
