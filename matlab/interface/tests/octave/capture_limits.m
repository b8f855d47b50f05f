% A single board's capture at its limits, on a memory-only older
% signal-processor board: start and stop times that give no sample number
% are refused where they are set (as a service group refuses them), and an
% overrun of a continuous capture takes the service off, says what failed
% on the way, frees the buffer and then reports the overrun.
1;

msg = @capture_msg;
S = hex2dec('200');
% Host memory of 0x8000 bytes: room for one buffer of 6137 words only.
folder = make_board('lomeda1', 4, 0, 262144, 'state', 1, 'map', ...
  sprintf('00000100 D __TraceServiceStruct\n00001000 D sig\n'), ...
  'extra', sprintf('hostmem_base=0x8000\nhostmem_size=0x8000\n'));
% Two services of two entries each, all free.
word_poke(folder, hex2dec('100'), S);
word_poke(folder, S + 3, [2 2 3]);
for e = 0:3
  word_poke(folder, S + 12 + 10 * e, hex2dec('78800000'));
end
sarnic('selectboard', 'lomeda1');

% Times whose sample numbers do not fit a count, the same table as the
% service groups': refused by "set", the frame kept as it was.
sarnic('set', 'stepsize', 0.001, 'numsamples', 50, 'delay', -5);
bad_times = {0, 1e9, 'Stop'; 0, Inf, 'Stop'; 0, NaN, 'Stop'; -Inf, 0, 'Start'; ...
             NaN, 1, 'Start'; -1e12, 1, 'Start'};
for k = 1:rows(bad_times)
  expect_error(@() sarnic('set', 'start', bad_times{k, 1}, 'stop', bad_times{k, 2}), ...
               msg(28, sprintf('Bad value for property: ''%s''', bad_times{k, 3})));
  g = sarnic('get');
  expect_equal([g.NumSamples g.Delay], [50 -5], sprintf('frame kept after start %g, stop %g', bad_times{k, 1:2}));
end
sarnic('set', 'start', -0.0025, 'stop', 0.0095);
g = sarnic('get');
expect_equal([g.NumSamples g.Delay], [14 -3], 'a frame that fits is taken');

% Overruns of a continuous capture whose buffer fills the host memory: the
% entry taken off as planned, or found free already (its removal fails and
% says so). Either way the buffer goes before error 50: the next capture
% of the same size finds room.
sig = rmfield(sarnic('getmapvar', 'sig'), 'accessible');
sig.type = 'Int32';
sarnic('tracevars', sig);
sarnic('set', 'acquisitionmode', 'continuous', 'numsamples', 6000);
cases = {'entry in place', false, ''; ...
         'entry freed behind the host', true, 'Sarnic > Unrecoverable Error: Removing service'};
for k = 1:rows(cases)
  sarnic('startcapture');
  entry = S + 12;
  expect_equal(word_peek(folder, entry), hex2dec('08400005'), [cases{k, 1} ': installed']);
  top = word_peek(folder, entry + 5);
  while word_peek(folder, top) ~= hex2dec('78800000')
    top = top + 1;
  end
  L = top + 1 + 1 + 15;
  word_poke(folder, L - 5, hex2dec('FFFFFFFF'));
  if cases{k, 2}
    word_poke(folder, entry, hex2dec('78800000'));
  end
  failure = '';
  out = evalc('try, sarnic(''fetchdata''); catch e, failure = e.message; end');
  expect_equal(isempty(strfind(failure, msg(50, 'Trace buffer overloaded !'))), false, [cases{k, 1} ': error 50']);
  if isempty(cases{k, 3})
    expect_equal(isempty(strfind(out, 'Unrecoverable')), true, [cases{k, 1} ': nothing failed']);
    expect_equal(word_peek(folder, S + 10), 0, [cases{k, 1} ': chain head back']);
    expect_equal(word_peek(folder, S + 52), 0, [cases{k, 1} ': installed count back']);
  else
    expect_equal(isempty(strfind(out, cases{k, 3})), false, [cases{k, 1} ': the failure printed']);
    % The structure as the application would have left it.
    word_poke(folder, S + 10, 0);
    word_poke(folder, S + 52, 0);
  end
  expect_equal(sarnic('capturestate'), 2, [cases{k, 1} ': acquisition ended']);
  expect_error(@() sarnic('fetchdata'), msg(45, 'No data to be read'));
end
sarnic('startcapture');
expect_equal(word_peek(folder, S + 12), hex2dec('08400005'), 'the buffer was freed: the next capture fits');
sarnic('stopcapture');
