function sg_network_stop(net)
  % Leaves the system, ends the three board programs and their runner.
  try
    sarnic('multiprocessing', 'off');
  catch
  end
  for k = 1:3
    system(sprintf('"%s" --timeout 5 alvor%d --write mp_end_request 1 > /dev/null 2>&1', net.view, k));
  end
  if ~isempty(net.pid)
    system(sprintf('kill %s > /dev/null 2>&1', net.pid));
  end
end
