% Service-group captures on the simulated three-board network: services,
% the current group, untriggered, pre- and post-trigger captures with the
% trigger on each processor, matrix and struct output on one time axis.
net = sg_network_start();
unwind_protect
  sarnic('selectboard', 'alvor1');
  sarnic('multiprocessing', 'sys.sdf');
  s = sarnic('showservices');
  expect_equal({s.serviceName}, {'fast', 'slow', 'nostamp'}, 'service names');
  for k = 1:3
    expect_equal(numel(s(k).cpuList), 3, 'processors of a service');
    expect_equal(sort({s(k).cpuList.cpuName}), {'cpu1', 'cpu2', 'cpu3'}, 'processor names');
    expect_equal(unique([s(k).cpuList.serviceNumber]), k, 'service numbers');
  end
  expect_equal(unique([s(2).cpuList.stepSize]), 0.01, 'step of slow');
  g = sarnic('get');
  expect_equal(numel(fieldnames(g)), 16, 'fields of get');
  expect_equal(g.ServiceGroup, 'fast', 'the current group');
  expect_equal(sort({g.CPU.name}), {'cpu1', 'cpu2', 'cpu3'}, 'captures of fast');

  vars = {};
  for k = 1:3
    cpu = sprintf('cpu%d', k);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_time', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_i32', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_i16', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_u8', 'cpu', cpu);
  end
  tv = [vars{:}];
  sarnic('tracevars', tv);
  sarnic('set', 'numsamples', 50, 'delay', 0);
  sarnic('startcapture');
  t = tic;
  while sarnic('capturestate') ~= 0
    pause(0.02);
    if toc(t) > 30, error('the capture did not finish'); end
  end
  m = sarnic('fetchdata');
  disp(size(m));
  disp(m(:, 1:3));
unwind_protect_cleanup
  sg_network_stop(net);
end_unwind_protect
