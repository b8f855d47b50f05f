function expect_error(fn, expected)
  % Runs fn and checks that it fails with a message containing expected
  % (Octave may put the MEX function's name in front).
  try
    fn();
  catch e
    if isempty(strfind(e.message, expected))
      error('expected error containing:\n%s\ngot:\n%s', expected, e.message);
    end
    return;
  end
  error('expected error containing:\n%s\nbut the call succeeded', expected);
end
