% Every numbered error of the capture commands that a user can cause on a
% processor board, with the text MATLAB shows.
1;

function check_table(cases)
  for r = 1:rows(cases)
    expect_error(cases{r, 1}, cases{r, 2});
  end
end

if capture_board_missing('capture_errors'), return; end
work = getenv('SARNIC_TEST_WORK');
msg = @capture_msg;
% Before any board is selected.
expect_error(@() sarnic('startcapture'), msg(0, 'No processor board selected'));
expect_error(@() sarnic('triggerstate'), msg(0, 'No processor board selected'));

capture_board_up('cap3');
unwind_protect
  sarnic('selectboard', 'cap3');
  k = capture_var('cap_k', 'UInt32');
  f = capture_var('cap_f64', 'FloatIeee64');
  dsp = capture_var('cap_u32', 'FloatDSP32');
  bad = "Bad value for property: '%s'";
  check_table({
    @() sarnic('set'),                                   msg(2, 'Improper number of input arguments');
    @() sarnic('set', 'service', 'x'),                   msg(28, sprintf(bad, 'service'));
    @() sarnic('set', 'service', 11),                    msg(48, 'Improper value for service number');
    @() sarnic('set', 'service', 0),                     msg(48, 'Improper value for service number');
    @() sarnic('set', 3, 4),                             msg(29, 'Invalid property/value pair');
    @() sarnic('set', 'colour', 4),                      msg(27, "Invalid property: 'colour'");
    @() sarnic('set', 'trigger', 'maybe'),               msg(32, 'Trigger mode cannot be set');
    @() sarnic('set', 'trigger', 'on'),                  msg(32, 'Trigger mode cannot be set');
    @() sarnic('set', 'triggervariable', 3),             msg(28, sprintf(bad, 'TriggerVariable'));
    @() sarnic('set', 'triggervariable', dsp),           msg(33, 'Illegal type of variable');
    @() sarnic('set', 'triggerlevel', []),               msg(28, sprintf(bad, 'TriggerLevel'));
    @() sarnic('set', 'triggeredge', 'up'),              msg(28, sprintf(bad, 'TriggerEdge'));
    @() sarnic('set', 'stepsize', 0),                    msg(28, sprintf(bad, 'SampleTime'));
    @() sarnic('set', 'downsampling', 0.5),              msg(28, sprintf(bad, 'Downsampling'));
    @() sarnic('set', 'timestamping', 1),                msg(28, sprintf(bad, 'TimeStamping'));
    @() sarnic('set', 'useabsolutetime', 'yes'),         msg(28, sprintf(bad, 'UseAbsoluteTime'));
    @() sarnic('set', 'start', 'a'),                     msg(28, sprintf(bad, 'Start'));
    @() sarnic('set', 'stop', -1),                       msg(28, sprintf(bad, 'Stop'));
    @() sarnic('set', 'delay', {}),                      msg(28, sprintf(bad, 'Delay'));
    @() sarnic('set', 'numsamples', -1),                 msg(28, sprintf(bad, 'NumSamples'));
    @() sarnic('set', 'acquisitionmode', 'once'),        msg(28, sprintf(bad, 'AcquisitionMode'));
    @() sarnic('set', 'streamtodisk', 2),                msg(28, sprintf(bad, 'StreamToDisk'));
    @() sarnic('set', 'filename', ''),                   msg(28, sprintf(bad, 'FileName'));
    @() sarnic('set', 'filename', 'run.txt'),            msg(34, 'Illegal file extension');
    @() sarnic('set', 'filename', 'a.b.mif'),            msg(39, 'The collected data is stored directly');
    @() sarnic('set', 'outputformat', 'table'),          msg(28, sprintf(bad, 'OutputFormat'));
    @() sarnic('set', 'autoclearbuffer', []),            msg(28, sprintf(bad, 'AutoClearBuffer'));
    @() sarnic('set', 'timeoutvalue', 0),                msg(28, sprintf(bad, 'TimeOutValue'));
    @() sarnic('set', 'start', 0, 'stop', 1),            msg(43, 'Time interval cannot be specified');
    @() sarnic('set', 'stepsize', 0.5, 'start', 2, 'stop', 1), msg(28, sprintf(bad, 'Start'));
    @() sarnic('set', 'numsamples', 200, 'delay', -200), msg(28, sprintf(bad, 'Delay'));
    @() sarnic('set', 'stepsize', 0.5, 'start', 1, 'stop', 5, 'numsamples', 5), ...
                                                         msg(42, 'Inconsistent specifications');
    @() sarnic('get', 'service', 1, 'x', 2),             msg(2, 'Improper number');
    @() sarnic('get', 'trigger', 1),                     msg(29, 'Invalid property/value pair');
    @() sarnic('get', 'service', 7),                     "service/service group '7'";
    @() sarnic('get', 5),                                msg(9, 'Input argument must be of string type');
    @() sarnic('get', 'colour'),                         msg(27, "Invalid property: 'colour'");
    @() sarnic('tracevars'),                             msg(2, 'Improper number');
    @() sarnic('tracevars', k, 'one'),                   msg(13, 'Input argument is of improper type or size');
    @() sarnic('tracevars', k, 11),                      msg(48, 'Improper value for service');
    @() sarnic('tracevars', 'cap_k'),                    msg(6, 'Variable descriptor expected');
    @() sarnic('tracevars', [k; dsp]),                   msg(35, "Variable 'cap_u32' cannot be traced");
    @() sarnic('settrigger', 5),                         msg(9, 'Input argument must be of string type');
    @() sarnic('settrigger', 'on'),                      msg(21, 'Unknown parameter');
    @() sarnic('settrigger', f, 1),                      msg(2, 'Improper number');
    @() sarnic('settrigger', 'cap_f64', 1, 1),           msg(6, 'Variable descriptor expected');
    @() sarnic('settrigger', f, 1, 'up'),                msg(22, 'Error while accessing the field');
    @() sarnic('settrigger', dsp, 1, 1),                 msg(33, 'Illegal type of variable');
    @() sarnic('setframe', [], 1, 0),                    msg(2, 'Improper number');
    @() sarnic('setframe', [], 0, 0, 10),                msg(28, sprintf(bad, 'Downsampling'));
    @() sarnic('setframe', [], 1, -10, 10),              msg(28, sprintf(bad, 'Delay'));
  });
  expect_equal(getfield(sarnic('get', 'delay'), 'Delay'), 0, 'frame restored after the errors');
  % A trace list that failed leaves no entries behind.
  g = sarnic('get', 'tracevars');
  expect_equal(g.TraceVars, [], 'no trace variables');

  expect_error(@() sarnic('startcapture'), msg(36, 'No trace variables specified'));
  sarnic('tracevars', k);
  sarnic('tracevars', k, 6);
  check_table({
    @() sarnic('startcapture', [1 2; 3 4]),              msg(13, 'Input argument is of improper type or size');
    @() sarnic('startcapture', 11),                      msg(48, 'Improper value for service');
    @() sarnic('startcapture', 4),                       "service/service group '4'";
    @() sarnic('startcapture', 6),                       msg(119, 'Acquisition service not available');
    @() sarnic('stopcapture', 4),                        msg(49, "Acquisition service '4'");
    @() sarnic('capturestate', 'x'),                     msg(13, 'Input argument is of improper type or size');
    @() sarnic('fetchdata'),                             msg(45, 'No data to be read');
    @() sarnic('fetchdata', 1, 2, 3, 4, 5, 6),           msg(2, 'Improper number');
    @() sarnic('fetchdata', [1 2]),                      msg(7, "Argument 'count'");
    @() sarnic('fetchdata', 'service', 'x'),             msg(28, sprintf(bad, 'Service'));
    @() sarnic('fetchdata', 'service', 12),              msg(48, 'Improper value for service');
    @() sarnic('fetchdata', 'service', 4),               msg(49, "Acquisition service '4'");
    @() sarnic('fetchdata', 'colour', 4),                msg(27, "Invalid property: 'colour'");
    @() sarnic('fetchdata', 4, 4),                       msg(29, 'Invalid property/value pair');
    @() sarnic('fetchdata', 'startsample', 0),           msg(28, sprintf(bad, 'StartSample'));
    @() sarnic('fetchdata', 'startsample', 201),         msg(28, sprintf(bad, 'StartSample'));
  });
  % Instances are prepared first and installed afterwards in order: a failed
  % installation of the second leaves the first one capturing.
  expect_error(@() sarnic('startcapture', [1 6]), msg(119, 'Acquisition service not available'));
  t = tic;
  while sarnic('capturestate', 1) ~= 0 && toc(t) < 20
    pause(0.01);
  end
  expect_equal(size(sarnic('fetchdata')), [1 200], 'instance 1 captured');

  % The trigger state of a capture that has no buffer on the board.
  sarnic('settrigger', f, 0, 1);
  expect_error(@() sarnic('triggerstate'), msg(46, 'Trigger state cannot be obtained'));
  sarnic('settrigger', 'off');
  % No record to capture, and buffers the board cannot hold.
  sarnic('tracevars', k([]));
  expect_error(@() sarnic('startcapture'), msg(118, 'Cannot generate service table'));
  sarnic('tracevars', k);
  sarnic('set', 'numsamples', 600000000);
  expect_error(@() sarnic('startcapture'), msg(28, sprintf(bad, 'NumSamples')));
  sarnic('set', 'numsamples', 60000000);
  expect_error(@() sarnic('startcapture'), msg(201, 'Real-time processor memory allocation'));

  % Waits that end: a count never reached, a start sample never reached.
  sarnic('settrigger', f, 1e6, 1);
  sarnic('set', 'numsamples', 10, 'timeoutvalue', 1);
  sarnic('startcapture');
  expect_error(@() sarnic('fetchdata', 5), msg(139, 'Time out after 1 sec'));
  sarnic('stopcapture');
  % The time-out is truncated to whole seconds; below one it is 0, and a
  % fetch then gives up at the clock's next second.
  sarnic('set', 'timeoutvalue', 2.9);
  g = sarnic('get', 'timeoutvalue');
  expect_equal(g.TimeOutValue, 2, 'TimeOutValue 2.9 truncated');
  sarnic('set', 'timeoutvalue', 0.5);
  g = sarnic('get', 'timeoutvalue');
  expect_equal(g.TimeOutValue, 0, 'TimeOutValue 0.5 truncated');
  sarnic('startcapture');
  expect_error(@() sarnic('fetchdata', 5), msg(139, 'Time out after 0 sec'));
  sarnic('stopcapture');
  sarnic('set', 'timeoutvalue', 1);
  sarnic('settrigger', 'off');
  % Five samples a second: the 50th is ten seconds away.
  sarnic('write', capture_var('cap_period_us', 'UInt32'), 'Data', 200000);
  sarnic('set', 'numsamples', 100);
  sarnic('startcapture');
  expect_error(@() sarnic('fetchdata', 'startsample', 50), msg(140, 'Time out after 1 sec'));
  sarnic('stopcapture');

  % An overrun of a continuous capture that nobody fetched.
  sarnic('write', capture_var('cap_period_us', 'UInt32'), 'Data', 100);
  sarnic('set', 'acquisitionmode', 'continuous', 'numsamples', 20);
  sarnic('startcapture');
  pause(0.3);
  expect_error(@() sarnic('fetchdata'), msg(50, 'Trace buffer overloaded'));
  expect_equal(sarnic('capturestate'), 2, 'ended by the overrun');
  % Continuous mode refuses a trigger; a streamed file that went missing.
  sarnic('set', 'trigger', 'on', 'triggervariable', f);
  expect_error(@() sarnic('set', 'acquisitionmode', 'continuous'), msg(41, 'Continuous mode cannot'));
  sarnic('set', 'trigger', 'off', 'acquisitionmode', 'continuous');
  file = fullfile(work, 'gone');
  sarnic('set', 'filename', file, 'streamtodisk', 'on', 'numsamples', 20000);
  sarnic('startcapture');
  delete([file '.mat']);
  pause(0.05);
  expect_error(@() sarnic('fetchdata'), msg(203, "Can't open file"));
  sarnic('stopcapture');
  sarnic('set', 'streamtodisk', 'off', 'acquisitionmode', 'single_shot');

  % Capture files.
  s = struct('a', 1);
  save('-v6', fullfile(work, 'plain.mat'), 's');
  info = struct('date', 'x', 'step_size', 0, 'downsampling', 1, 'timestamping', 'OFF', ...
                'applications', struct('name', 'a', 'date', 'b'), 'variables', 'v');
  experiment_info = info;
  rt_data = [1 2 3];
  save('-v6', fullfile(work, 'nostep.mat'), 'experiment_info', 'rt_data');
  % A capture file without data: the whole of it is empty, any range lies
  % beyond its last sample.
  experiment_info = setfield(info, 'step_size', 0.001);
  save('-v6', fullfile(work, 'nodata.mat'), 'experiment_info');
  expect_equal(sarnic('loadfile', fullfile(work, 'nodata')), [], 'a file without data, whole');
  expect_error(@() sarnic('loadfile', fullfile(work, 'nodata'), 'samples', [1; 2]), ...
               'The maximal sample number = 0.');
  expect_error(@() sarnic('loadfile', fullfile(work, 'nodata'), 'interval', [0; 0.01]), ...
               'The data was collected ca. 0.000000 units of the step_size.');
  experiment_info = info;
  check_table({
    @() sarnic('loadfile'),                              msg(2, 'Improper number');
    @() sarnic('loadfile', 3),                           msg(13, 'Input argument is of improper type or size');
    @() sarnic('loadfile', 'x.txt'),                     msg(34, 'Illegal file extension');
    @() sarnic('loadfile', 'nostep', 3, 4),              msg(29, 'Invalid property/value pair');
    @() sarnic('loadfile', 'nostep', 'colour', 4),       msg(27, "Invalid property: 'colour'");
    @() sarnic('loadfile', 'nostep', 'samples', [5; 3]), msg(28, sprintf(bad, 'Samples'));
    @() sarnic('loadfile', 'nostep', 'samples', [0; 3]), msg(28, sprintf(bad, 'Samples'));
    @() sarnic('loadfile', 'nostep', 'samples', [1 100]), msg(28, sprintf(bad, 'Samples'));
    @() sarnic('loadfile', 'nostep', 'interval', [2; 1]), msg(28, sprintf(bad, 'Interval'));
    @() sarnic('loadfile', 'nostep', 'rows', 1),         msg(28, sprintf(bad, 'Rows'));
    @() sarnic('loadfile', 'nostep', 'cpus', {'a', 'b'}, 'variables', 'v'), ...
                                                         "The size of the 'CPUs' cell array";
    @() sarnic('loadfile', fullfile(work, 'missing')),   msg(207, "Can't read from file");
    @() sarnic('loadfile', fullfile(work, 'plain')),     msg(135, 'Error while reading file');
    @() sarnic('loadfile', fullfile(work, 'nostep'), 'interval', [0; 1]), msg(43, 'Time interval');
    @() sarnic('loadfile', fullfile(work, 'nostep'), 'variables', 'w'), msg(126, "Can't find variable 'w'");
    @() sarnic('convertfile', 'a', 'matfile'),           msg(2, 'Improper number');
    @() sarnic('convertfile', 1, 'matfile', 'b'),        msg(29, 'Invalid property/value pair');
    @() sarnic('convertfile', 'a', 'csv', 'b'),          msg(27, "Invalid property: 'csv'");
    @() sarnic('convertfile', fullfile(work, 'missing'), 'matfile', 'b'), msg(203, "Can't open file");
    @() sarnic('convertfile', fullfile(work, 'nostep'), 'matfile', fullfile(work, 'no', 'dir')), ...
                                                         msg(209, "Can't create file");
    @() sarnic('fileinfo'),                              msg(2, 'Improper number');
    @() sarnic('fileinfo', 1),                           msg(13, 'Input argument is of improper type or size');
    @() sarnic('fileinfo', fullfile(work, 'missing')),   msg(203, "Can't open file");
    @() sarnic('fileinfo', fullfile(work, 'plain')),     msg(135, 'Error while reading file');
  });
unwind_protect_cleanup
  capture_board_down('cap3');
end_unwind_protect
