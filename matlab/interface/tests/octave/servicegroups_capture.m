% Service-group captures on the simulated three-board network (processors
% cpu1 to cpu3 running alvor_mp_fwprg): the services, the current group,
% untriggered, pre- and post-trigger captures with the trigger on each
% processor in turn as a matrix, struct output with and without absolute
% time and boundary interpolation, and a continuous capture streamed into
% per-processor MAT files, read whole however many 2 MiB pieces they hold.
% The boards share one time base, so every processor's samples are checked
% against its own trajectories and against the other processors' samples.
1;

function tv = trace_set()
  vars = {};
  for k = 1:3
    cpu = sprintf('cpu%d', k);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_time', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_ticks', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_i32', 'cpu', cpu);
    vars{end + 1} = sarnic('gettrcvar', 'Network/mp_u8', 'cpu', cpu);
  end
  tv = [vars{:}];
end

function wait_finished(group)
  t = tic;
  while sarnic('capturestate', group) ~= 0
    pause(0.02);
    if toc(t) > 60
      error('the capture of %s did not finish', group);
    end
  end
end

% Rows of processor k in the matrix of trace_set: time, ticks, i32, u8.
function [time, ticks, i32, u8] = rows_of(m, k)
  r = 1 + 4 * (k - 1);
  valid = m(r + 1, :) ~= 0;
  time = m(r + 1, valid);
  ticks = m(r + 2, valid);
  i32 = m(r + 3, valid);
  u8 = m(r + 4, valid);
end

t0 = tic;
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
  expect_equal(unique([s(1).cpuList.stepSize]), 0.001, 'step of fast');
  expect_equal(unique([s(2).cpuList.stepSize]), 0.01, 'step of slow');
  g = sarnic('get');
  expect_equal(numel(fieldnames(g)), 16, 'fields of get');
  expect_equal(fieldnames(g)', {'ServiceGroup', 'Trigger', 'TriggerVariable', 'TriggerLevel', ...
    'TriggerEdge', 'Downsampling', 'TimeStamping', 'UseAbsoluteTime', 'TraceVars', 'AcquisitionMode', ...
    'StreamToDisk', 'OutputFormat', 'AutoClearBuffer', 'InterpolateBoundaryPoints', 'TimeOutValue', 'CPU'}, ...
    'the fields in order');
  expect_equal(g.ServiceGroup, 'fast', 'the current group');
  expect_equal(sort({g.CPU.name}), {'cpu1', 'cpu2', 'cpu3'}, 'captures of fast');
  expect_equal(unique([g.CPU.maxSamplesPerSecond]), 1000, 'samples per second from the step');
  one = sarnic('get', 'servicegroup', 'slow', 'Downsampling');
  expect_equal(one, struct('Downsampling', 1), 'one property of another group');
  expect_equal(sarnic('get', 'servicegroup', 'fast').ServiceGroup, 'fast', 'a named group');

  sarnic('tracevars', trace_set());
  g = sarnic('get');
  expect_equal(numel(g.TraceVars), 12, 'traced elements');
  sarnic('set', 'numsamples', 50, 'delay', 0, 'timeoutvalue', 30);

  % Untriggered: every processor's samples on the reference's time axis.
  sarnic('startcapture');
  expect_equal(sarnic('triggerstate'), 2, 'untriggered reference');
  wait_finished('fast');
  m = sarnic('fetchdata');
  expect_equal(size(m), [13 50], 'matrix of 12 elements and time');
  expect_equal(m(1, 1), 0, 'the time axis starts at the reference');
  if any(diff(m(1, :)) < 0), error('the time axis runs backwards'); end
  for k = 1:3
    [time, ticks, i32] = rows_of(m, k);
    sg_check_processor(time, ticks, i32, sprintf('untriggered cpu%d', k));
    expect_equal(numel(ticks), 50, sprintf('untriggered cpu%d: every sample', k));
    % One network clock: the same sample tick and time stamp on every processor.
    expect_equal([time; ticks], [m(2, :); m(3, :)], sprintf('cpu%d as cpu1', k));
  end
  expect_error(@() sarnic('fetchdata'), '  Sarnic   46 > No data to be read');

  % Struct output over a frame of samples: every processor's 50 samples on
  % the same time stamps, each what its board wrote.
  sarnic('set', 'outputformat', 'structure');
  sarnic('startcapture');
  wait_finished('fast');
  d = sarnic('fetchdata');
  expect_equal(sort({d.name}), {'cpu1', 'cpu2', 'cpu3'}, 'one element per processor');
  for e = 1:3
    names = {d(e).signals.name};
    v = @(n) d(e).signals(strcmp(names, ['Network/' n])).values;
    expect_equal(numel(d(e).time), 50, [d(e).name ': the frame']);
    sg_check_processor(v('mp_time'), v('mp_ticks'), v('mp_i32'), d(e).name);
    expect_equal(d(e).time, d(1).time, [d(e).name ': the reference time axis']);
    expect_equal([v('mp_time'); v('mp_ticks')], ...
                 [d(1).signals(1).values; d(1).signals(2).values], [d(e).name ': the same samples as ' d(1).name]);
  end
  sarnic('set', 'outputformat', 'matrix');

  % The trigger on each processor in turn: mp_u8 (0..255 in 2.56 s) rising
  % through 128, 5 samples before the trigger and then 0 after it.
  for k = 1:3
    cpu = sprintf('cpu%d', k);
    sarnic('settrigger', sarnic('gettrcvar', 'Network/mp_u8', 'cpu', cpu), 128, 1);
    for delay = [-5 0]
      sarnic('set', 'numsamples', 20, 'delay', delay);
      sarnic('startcapture');
      wait_finished('fast');
      expect_equal(sarnic('triggerstate'), 0, 'triggered');
      m = sarnic('fetchdata');
      expect_equal(size(m), [13 20], sprintf('trigger on %s, delay %d', cpu, delay));
      [time, ticks, i32, u8] = rows_of(m, k);
      sg_check_processor(time, ticks, i32, sprintf('trigger processor %s', cpu));
      expect_equal(numel(u8), 20, 'every sample of the trigger processor');
      if delay < 0
        if ~(u8(6) >= 128 && u8(5) < 128)
          error('%s: the trigger record is not the 6th: %s', cpu, mat2str(u8));
        end
      elseif u8(1) < 128
        error('%s: the first record after a post trigger is below the level', cpu);
      end
      for j = setdiff(1:3, k)
        [time, ticks, i32] = rows_of(m, j);
        sg_check_processor(time, ticks, i32, sprintf('cpu%d following %s', j, cpu));
      end
    end
  end
  sarnic('set', 'trigger', 'off');

  % Struct output over a time frame, absolute and relative, with and
  % without boundary interpolation.
  for absolute = {'on', 'off'}
    for interp = {'off', 'on'}
      sarnic('set', 'outputformat', 'structure', 'start', 0, 'stop', 0.039, ...
             'useabsolutetime', absolute{1}, 'interpolateboundarypoints', interp{1});
      sarnic('startcapture');
      wait_finished('fast');
      d = sarnic('fetchdata');
      expect_equal(numel(d), 3, 'one element per processor');
      expect_equal(sort({d.name}), {'cpu1', 'cpu2', 'cpu3'}, 'names of the elements');
      expect_equal(numel(d(1).time), 40, 'the reference delivers the frame');
      if strcmp(absolute{1}, 'off')
        expect_equal(d(1).time(1), 0, 'relative time starts at the reference');
      end
      lo = d(1).time(1); hi = d(1).time(end);
      for e = 1:3
        names = {d(e).signals.name};
        expect_equal(names, {'Network/mp_time', 'Network/mp_ticks', 'Network/mp_i32', 'Network/mp_u8'}, 'signal names');
        v = @(n) d(e).signals(strcmp(names, ['Network/' n])).values;
        if any(d(e).time < lo - 1e-9) || any(d(e).time > hi + 1e-9)
          error('%s: samples outside the reference window', d(e).name);
        end
        if strcmp(interp{1}, 'off')
          sg_check_processor(v('mp_time'), v('mp_ticks'), v('mp_i32'), d(e).name);
          if strcmp(absolute{1}, 'on') && any(abs(d(e).time - v('mp_time')) > 1e-3)
            error('%s: absolute time is not the board time', d(e).name);
          end
        end
      end
    end
  end

  printf('before continuous %.1f s\n', toc(t0));
  % Continuous: every processor streams into its own MAT file; 300
  % doubles from mp_time on make a record large enough to pass 2 MiB soon.
  big = {};
  for k = 1:3
    b = sarnic('gettrcvar', 'Network/mp_time', 'cpu', sprintf('cpu%d', k));
    b.length = 300;
    big{end + 1} = b;
  end
  sarnic('tracevars', [big{:}]);
  sarnic('set', 'acquisitionmode', 'continuous', 'outputformat', 'structure', 'numsamples', 1500, ...
         'streamtodisk', 'on', 'filename', 'stream.mat', 'useabsolutetime', 'off');
  g = sarnic('get');
  expect_equal(sort({g.CPU.fileName}), {'stream_cpu1.mat', 'stream_cpu2.mat', 'stream_cpu3.mat'}, 'files');
  sarnic('startcapture');
  t = tic;
  got = zeros(1, 3);
  while true
    d = sarnic('fetchdata');
    for e = 1:numel(d)
      k = str2double(d(e).name(4));
      got(k) = got(k) + numel(d(e).time);
    end
    sizes = cellfun(@(f) getfield(dir(f), 'bytes'), {'stream_cpu1.mat', 'stream_cpu2.mat', 'stream_cpu3.mat'});
    % The boards sample at rates of their own: the fastest one passes 2 MiB first.
    if max(sizes) > 2.2 * 2^20 && all(got > 0), break; end
    if toc(t) > 120, error('the streams did not pass 2 MiB: %s', mat2str(sizes)); end
    pause(0.05);
  end
  sarnic('stopcapture');
  printf('streams %s after %.1f s, samples %s\n', mat2str(sizes), toc(t0), mat2str(got));
  for k = 1:3
    f = sprintf('stream_cpu%d', k);
    x = load([f '.mat']);
    names = fieldnames(x);
    base = sprintf('cpu%d_rt_data', k);
    chunks = {base};
    while any(strcmp(names, sprintf('%s_%d', base, numel(chunks))))
      chunks{end + 1} = sprintf('%s_%d', base, numel(chunks));
    end
    expect_equal(sort(names)', sort([{sprintf('cpu%d_experiment_info', k)} chunks]), 'variables of the stream');
    if sizes(k) > 2.2 * 2^20 && numel(chunks) < 2
      error('%s: a stream beyond 2 MiB in one piece', f);
    end
    data = cell2mat(cellfun(@(n) x.(n), chunks, 'UniformOutput', false));
    expect_equal(size(data), [301 got(k)], 'every fetched sample in the file');
    if any(diff(data(1, :)) < 0), error('%s: stream time runs backwards', f); end
    expect_equal(sarnic('loadfile', [f '.mat']), data, 'loadfile reads the stream whole');
    info = x.(sprintf('cpu%d_experiment_info', k));
    if isempty(strfind(info.applications.name, 'alvor_mp_fwprg.ppc'))
      error('application of %s: %s', f, info.applications.name);
    end
  end
  % scipy reads every file whole (one interpreter for the three).
  py = ['import scipy.io, numpy\n' ...
        'for k in (1, 2, 3):\n' ...
        '    m = scipy.io.loadmat("stream_cpu%d.mat" % k)\n' ...
        '    names = sorted((n for n in m if "rt_data" in n), key=lambda n: int(n.rsplit("_", 1)[1]) if n[-1].isdigit() else 0)\n' ...
        '    d = numpy.hstack([m[n] for n in names])\n' ...
        '    print(d.shape[0], d.shape[1])\n'];
  fid = fopen('read_streams.py', 'w'); fputs(fid, strrep(py, '\n', char(10))); fclose(fid);
  [status, out] = system('env -u LD_PRELOAD /usr/bin/python3 read_streams.py');
  expect_equal(status, 0, ['scipy: ' out]);
  expect_equal(str2num(out), [301 * ones(3, 1) got'], 'scipy sees every sample');
unwind_protect_cleanup
  sg_network_stop(net);
end_unwind_protect
