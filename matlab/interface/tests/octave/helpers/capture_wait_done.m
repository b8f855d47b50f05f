function capture_wait_done(seconds, varargin)
  % Waits until the capture (of the instance given after the seconds, or of
  % the current one) has finished, failing after the given number of
  % seconds.
  t = tic;
  while sarnic('capturestate', varargin{:}) ~= 0
    pause(0.01);
    if toc(t) > seconds
      error('capture%s did not finish within %g s (trigger state %d)', sprintf(' %d', varargin{:}), ...
            seconds, sarnic('triggerstate', varargin{:}));
    end
  end
end
