function t = capture_msg(code, text)
  % An error as MATLAB shows it: the number (the code plus one below 100)
  % before the text.
  t = sprintf('%4d > %s', code + (code < 100), text);
end
