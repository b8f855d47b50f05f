function expect_equal(actual, expected, what)
  if ~isequal(actual, expected)
    error('%s: expected %s, got %s', what, disp(expected), disp(actual));
  end
end
