% Service-group errors a user or a board can cause, on the simulated
% three-board network: arguments and properties, groups, options, states
% before arming, the reservation table held by another host, an old host
% service, a board that stops serving its queue or its samples, one time
% axis for a capture armed right after a failed start, a group without time
% stamps, and 'multiprocessing' 'off' and the exit taking every capture off
% its board.
1;

function tv = traced(cpus)
  vars = {};
  for k = cpus
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_time', 'cpu', sprintf('cpu%d', k));
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_u16', 'cpu', sprintf('cpu%d', k));
  end
  tv = [vars{:}];
end

function on_boards(net, symbol, value)
  for k = 1:3
    sg_board_write(net, sprintf('alvor%d', k), symbol, value);
  end
end

function n = on_every_board(net, symbol)
  n = 0;
  for k = 1:3
    n = n + sg_board_read(net, sprintf('alvor%d', k), symbol);
  end
end

function wait_for(fn, what)
  t = tic;
  while ~fn()
    pause(0.05);
    if toc(t) > 30, error('waiting for %s', what); end
  end
end

t0 = tic;
net = sg_network_start();
unwind_protect
  sarnic('selectboard', 'alvor1');
  sarnic('multiprocessing', 'sys.sdf');
  tv = traced(1:3);

  printf('%.1f s: Arguments, properties and values.\n', toc(t0)); fflush(stdout);
  % Arguments, properties and values.
  expect_error(@() sarnic('showservices', 1), '  Sarnic    3 > Improper number of input arguments.');
  expect_error(@() sarnic('set'), '  Sarnic    3 >');
  expect_error(@() sarnic('set', 12, 1), '  Sarnic   30 > Invalid property/value pair arguments.');
  expect_error(@() sarnic('set', 'bogus', 1), '  Sarnic   28 > Invalid property: ''bogus''');
  expect_error(@() sarnic('set', 'servicegroup', 5), '  Sarnic   29 > Bad value for property: ''ServiceGroup''');
  expect_error(@() sarnic('set', 'trigger', 'maybe'), '''Trigger''');
  expect_error(@() sarnic('set', 'downsampling', 0), '''Downsampling''');
  expect_error(@() sarnic('set', 'numsamples', 0), '''NumSamples''');
  expect_error(@() sarnic('set', 'timeoutvalue', 0), '''TimeOutValue''');
  expect_error(@() sarnic('set', 'start', 1, 'numsamples', 10), '  Sarnic   56 > The trace interval can be specified either');
  expect_error(@() sarnic('set', 'numsamples', 10, 'stop', 1), '  Sarnic   56 >');
  expect_error(@() sarnic('set', 'start', 2, 'stop', 1), '''Start''');
  g = sarnic('get');
  expect_equal([g.CPU(1).start g.CPU(1).stop], [0 0], 'start and stop back to 0');
  % Times whose sample numbers do not fit a count are refused the same way,
  % and the frames stay as they were.
  frames = [g.CPU.numSamples];
  bad_times = {0, 1e9, 'Stop'; 0, Inf, 'Stop'; 0, NaN, 'Stop'; -Inf, 0, 'Start'};
  for k = 1:rows(bad_times)
    expect_error(@() sarnic('set', 'start', bad_times{k, 1}, 'stop', bad_times{k, 2}), ...
                 sprintf('''%s''', bad_times{k, 3}));
    g = sarnic('get');
    expect_equal([g.CPU.numSamples], frames, sprintf('frames kept after stop %g', bad_times{k, 2}));
  end
  expect_error(@() sarnic('set', 'numsamples', 100, 'delay', -100), '''Delay''');
  expect_equal(sarnic('get', 'servicegroup', 'fast', 'delay'), struct('delay', []), 'per-processor property');
  expect_error(@() sarnic('set', 'filename', 'run.txt'), '  Sarnic   35 > Illegal file extension.');
  sarnic('set', 'filename', 'run.MAT');
  g = sarnic('get');
  expect_equal(sort({g.CPU.fileName}), {'run_cpu1.mat', 'run_cpu2.mat', 'run_cpu3.mat'}, 'one file per processor');
  sarnic('set', 'cpu', 'CPU1', 'filename', 'one');
  g = sarnic('get');
  expect_equal(g.CPU(strcmp({g.CPU.name}, 'cpu1')).fileName, 'one.mat', 'the file of one processor');
  sarnic('set', 'service', -1);
  expect_error(@() sarnic('set', 'cpu', 'cpu1', 'service', -1), '''ServiceNumber''');
  sarnic('set', 'service', 1);
  expect_error(@() sarnic('set', 'cpu', 'cpu9', 'stepsize', 0.001), '  Sarnic  106 > Processor ''cpu9'' not found.');
  expect_error(@() sarnic('get', 'a', 'b'), '  Sarnic   30 >');
  expect_error(@() sarnic('get', 'servicegroup', 'fast', 7), '  Sarnic   10 > Input argument must be of string type.');
  expect_error(@() sarnic('get', 'servicegroup', 'fast', 'bogus'), '''bogus''');
  expect_error(@() sarnic('get', 1, 2, 3, 4), '  Sarnic    3 >');
  expect_error(@() sarnic('tracevars', 5), '  Sarnic    7 > Variable descriptor expected.');
  expect_error(@() sarnic('set', 'trigger', 'on'), '  Sarnic   33 > Trigger mode cannot be set.');
  expect_equal(sarnic('get').Trigger, 'off', 'trigger switched back');
  expect_error(@() sarnic('settrigger', tv(1), 1, []), '''TriggerEdge''');
  expect_error(@() sarnic('set', 'acquisitionmode', 'continuous'), '  Sarnic   55 > In the continuous mode');
  printf('%.1f s: The mode stays continuous after 54; a trigger then switches it back.\n', toc(t0)); fflush(stdout);
  % The mode stays continuous after 54; a trigger then switches it back.
  expect_error(@() sarnic('settrigger', tv(1), 1, 1), '  Sarnic   42 > Continuous mode cannot be activated');
  expect_equal(sarnic('get').AcquisitionMode, 'single_shot', 'mode switched back');
  sarnic('set', 'trigger', 'off', 'outputformat', 'matrix');
  expect_error(@() sarnic('setframe', 1, 2, 3), '  Sarnic    3 >');
  expect_error(@() sarnic('setframe', 0.001, 1, [], 1), '''delay''');

  printf('%.1f s: Groups.\n', toc(t0)); fflush(stdout);
  % Groups.
  expect_error(@() sarnic('startcapture', 'nogroup'), '  Sarnic   48 > Data acquisition options not specified');
  expect_error(@() sarnic('startcapture', {'a', 'b'; 'c', 'd'}), '  Sarnic   14 > Input argument is of improper type or size.');
  expect_error(@() sarnic('startcapture', {'fast', 5}), '  Sarnic   14 >');
  expect_error(@() sarnic('startcapture', 5), '  Sarnic   14 >');
  expect_error(@() sarnic('fetchdata', 'servicegroup', 'nogroup'), '''nogroup''');
  expect_error(@() sarnic('fetchdata', 'startsample', 0), '''StartSample''');
  expect_error(@() sarnic('fetchdata', 'bogus', 1), '''bogus''');
  sarnic('set', 'servicegroup', 'only1', 'cpu', 'cpu1', 'stepsize', 0.001);
  expect_equal({sarnic('get', 'servicegroup', 'only1').CPU.name}, {'cpu1'}, 'a group made processor by processor');
  expect_equal(sarnic('get').ServiceGroup, 'fast', 'the current group stays');
  expect_error(@() sarnic('set', 'servicegroup', 'only1', 'tracevars', tv(3)), ...
               '  Sarnic  132 > Trace variable Network/mp_time does not belong');
  expect_error(@() sarnic('set', 'servicegroup', 'only1', 'triggervariable', tv(3)), ...
               '  Sarnic  131 > Trigger variable does not belong');
  expect_error(@() sarnic('startcapture'), '  Sarnic   37 > No trace variables specified.');

  printf('%.1f s: States before arming.\n', toc(t0)); fflush(stdout);
  % States before arming.
  sarnic('tracevars', tv);
  sarnic('set', 'numsamples', 20, 'delay', 0, 'timeoutvalue', 1);
  expect_error(@() sarnic('fetchdata'), '  Sarnic   46 > No data to be read in the trace buffer.');
  expect_error(@() sarnic('triggerstate'), '  Sarnic   47 > Trigger state cannot be obtained.');
  expect_equal(sarnic('capturestate'), 2, 'not armed');
  expect_error(@() sarnic('startcapture', {'fast', 'nogroup'}), '''nogroup''');
  % The group named before the unknown one was armed (its trigger state can
  % be read, unlike before arming), whether it is still waiting, running or,
  % on quick boards, already done.
  expect_equal(isscalar(sarnic('triggerstate', {'fast'})), true, 'armed before the unknown group');
  sarnic('stopcapture');

  printf('%.1f s: Stream to disk in continuous mode without a file.\n', toc(t0)); fflush(stdout);
  % Stream to disk in continuous mode without a file.
  sarnic('set', 'servicegroup', 'slow', 'tracevars', tv, 'acquisitionmode', 'continuous', ...
         'outputformat', 'structure', 'streamtodisk', 'on');
  expect_error(@() sarnic('startcapture', 'slow'), '  Sarnic   57 > StreamToDisk mode cannot be activated');
  expect_error(@() sarnic('fetchdata', 'servicegroup', 'slow', 'startsample', 5), '''StartSample''');
  sarnic('stopcapture', 'slow');

  printf('%.1f s: Another host holds every reservation entry.\n', toc(t0)); fflush(stdout);
  % Another host holds every reservation entry.
  on_boards(net, 'mp_reserve_hold', 99);
  wait_for(@() on_every_board(net, 'mp_reserved') == 96, 'the entries taken');
  expect_error(@() sarnic('startcapture'), '  Sarnic  130 > No free entry in the reservation table.');
  on_boards(net, 'mp_reserve_hold', 0);
  wait_for(@() on_every_board(net, 'mp_reserved') == 0, 'the entries given back');

  printf('%.1f s: Armed right after a failed start.\n', toc(t0)); fflush(stdout);
  % Armed right after a start that found no free reservation entry, the
  % reference's start reaches every processor: struct output over a frame
  % of samples finds one time axis.
  sarnic('set', 'outputformat', 'structure');
  sarnic('startcapture');
  wait_for(@() sarnic('capturestate') == 0, 'the capture');
  d = sarnic('fetchdata');
  expect_equal(numel(d), 3, 'every processor');
  expect_equal(isequal(d(1).time, d(2).time, d(3).time), true, 'one time axis');
  sarnic('set', 'outputformat', 'matrix');
  sarnic('startcapture');
  wait_for(@() sarnic('capturestate') == 0, 'the capture');
  expect_equal(size(sarnic('fetchdata')), [7 20], 'every processor in the matrix');

  printf('%.1f s: A group whose service runs without time stamps.\n', toc(t0)); fflush(stdout);
  % A group whose service runs without time stamps.
  sarnic('set', 'servicegroup', 'nostamp', 'tracevars', tv, 'numsamples', 10);
  sarnic('startcapture', 'nostamp');
  wait_for(@() sarnic('capturestate', 'nostamp') == 0, 'the nostamp capture');
  expect_error(@() sarnic('fetchdata', 'servicegroup', 'nostamp'), '  Sarnic  137 > The time stamps have not been traced');
  sarnic('stopcapture', 'nostamp');

  printf('%.1f s: Samples that stop coming: a counted fetch times out.\n', toc(t0)); fflush(stdout);
  % Samples that stop coming: a counted fetch times out.
  on_boards(net, 'mp_no_samples', 1);
  sarnic('startcapture');
  expect_error(@() sarnic('fetchdata', 10), '  Sarnic  139 > Time out after 1 sec');
  on_boards(net, 'mp_no_samples', 0);
  sarnic('stopcapture');

  printf('%.1f s: A processor that stops serving its command queue.\n', toc(t0)); fflush(stdout);
  % A processor that stops serving its command queue.
  sarnic('startcapture');
  wait_for(@() on_every_board(net, 'mp_tables') == 3, 'three tables installed');
  on_boards(net, 'mp_no_server', 1);
  expect_error(@() sarnic('startcapture'), '  Sarnic  116 > Time out. Maybe master_cmd_server is not called.');
  on_boards(net, 'mp_no_server', 0);
  sarnic('stopcapture');
  wait_for(@() on_every_board(net, 'mp_tables') == 0, 'late tables taken out');

  printf('%.1f s: ''multiprocessing'' ''off'' takes every capture off its board.\n', toc(t0)); fflush(stdout);
  % 'multiprocessing' 'off' takes every capture off its board.
  sarnic('startcapture');
  wait_for(@() on_every_board(net, 'mp_tables') == 3 && on_every_board(net, 'mp_reserved') == 1, 'armed');
  sarnic('multiprocessing', 'off');
  expect_equal([on_every_board(net, 'mp_tables') on_every_board(net, 'mp_reserved')], [0 0], 'all off');

  printf('%.1f s: A host service of 2.1.0 of type 10 cannot trace distributed.\n', toc(t0)); fflush(stdout);
  % A host service of 2.1.0 of type 10 cannot trace distributed.
  sg_board_write(net, 'alvor2', 'mp_hsvc_version', hex2dec('0201000A'));
  pause(0.2);
  % Opening the system names the board's fault at once.
  expect_error(@() sarnic('multiprocessing', 'sys.sdf'), ...
               '  Sarnic  128 > Your application has been created with an older version');
  expect_error(@() sarnic('get'), '  Sarnic  128 > Your application has been created with an older version');
  sg_board_write(net, 'alvor2', 'mp_hsvc_version', hex2dec('0203000F'));
  pause(0.2);
  sarnic('multiprocessing', 'sys.sdf');

  printf('%.1f s: The exit takes every capture off its board.\n', toc(t0)); fflush(stdout);
  % The exit takes every capture off its board.
  sarnic('tracevars', traced(1:3));
  sarnic('startcapture');
  wait_for(@() on_every_board(net, 'mp_tables') == 3, 'armed again');
  clear sarnic
  expect_equal([on_every_board(net, 'mp_tables') on_every_board(net, 'mp_reserved')], [0 0], 'all off at exit');
unwind_protect_cleanup
  sg_network_stop(net);
end_unwind_protect
