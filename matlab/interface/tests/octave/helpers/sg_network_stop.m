function sg_network_stop(net)
  % Leaves the system, ends the three board programs and their runner.
  try
    sarnic('multiprocessing', 'off');
  catch
  end
  for k = 1:3
    system(sprintf('"%s" --timeout 5 alvor%d --write mp_end_request 1 > /dev/null 2>&1', net.view, k));
  end
  % The watcher ends the runner once the boards have ended or Octave goes.
  t = tic;
  while ~isempty(net.pid) && system(sprintf('kill -0 %s 2> /dev/null', net.pid)) == 0 && toc(t) < 10
    pause(0.1);
  end
end
