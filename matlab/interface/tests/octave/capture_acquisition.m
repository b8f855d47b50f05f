% Captures on a simulated board whose program runs the board library's
% command server and host-service interpreter: every variable follows the
% step counter cap_k, so every sample, trigger position and time stamp is
% known in advance.
1;

% Value of a type's variable at step k (element e of its array).
function v = expected(kind, k, e)
  j = mod(k, 200);
  saw = j - 100;
  switch kind
    case 'f64', v = saw * 0.5 + e;
    case 'f32', v = saw * 0.25 + e;
    case 'i32', v = saw * 100000 + e;
    case 'u32', v = 3000000000 + j * 1000 + e;
    case 'i16', v = saw * 300 + e;
    case 'u16', v = j * 300 + e;
    case 'i8',  v = saw + e;
    case 'u8',  v = j + e;
  end
end

if capture_board_missing('capture_acquisition'), return; end
capture_board_up('cap1');
unwind_protect
  sarnic('selectboard', 'cap1');
  sarnic('write', capture_var('cap_period_us', 'UInt32'), 'Data', 200);
  k = capture_var('cap_k', 'UInt32');

  % Untriggered: consecutive steps, time stamps relative to the first sample.
  sarnic('tracevars', k);
  sarnic('set', 'trigger', 'off', 'numsamples', 30, 'delay', 0, 'timestamping', 'on');
  expect_equal(sarnic('capturestate'), 2, 'never started');
  expect_equal(sarnic('triggerstate'), 2, 'trigger off');
  sarnic('startcapture');
  capture_wait_done(20, 1);
  d = sarnic('fetchdata');
  expect_equal(size(d), [2 30], 'untriggered shape');
  expect_equal(diff(d(2, :)), ones(1, 29), 'untriggered steps');
  tick = d(1, 2);
  if ~(tick > 0)
    error('time stamps do not advance');
  end
  expect_equal(abs(d(1, :) - (d(2, :) - d(2, 1)) * tick) < 1e-12, true(1, 30), 'untriggered times');
  % The frame is complete and the buffer freed: nothing more to fetch.
  expect_error(@() sarnic('fetchdata'), '46 > No data to be read');

  % Every data type, direct and through a pointer (element 1), on both edges,
  % as pre-trigger (downsampling 1) and post-trigger (downsampling 2) frames.
  kinds = {'f64', 'FloatIeee64', 0;  'f32', 'FloatIeee32', 0;  'i32', 'Int32', 0;
           'u32', 'UInt32', 100000;  'i16', 'Int16', 0;  'u16', 'UInt16', 30000;
           'i8', 'Int8', 0;  'u8', 'UInt8', 100};
  sarnic('set', 'timestamping', 'off');
  for r = 1:rows(kinds)
    kind = kinds{r, 1};
    type = kinds{r, 2};
    v = capture_var(['cap_' kind], type);
    p = capture_var(['cap_p' kind], [type 'Ptr'], 2);
    level = kinds{r, 3};
    if strcmp(kind, 'u32')
      level = 3000000000 + 100000;
    end
    for edge = [1 -1]
      for ptr = [false true]
        trig = v;
        lvl = level;
        if ptr
          trig = p;
          trig.offset = 1;
          trig.length = 1;
          lvl = level + 1;
        end
        sarnic('tracevars', [k; v; p]);
        sarnic('settrigger', trig, lvl, edge);
        what = sprintf('%s edge %d pointer %d', kind, edge, ptr);
        fire = 100 * (edge > 0);
        % pre-trigger: the trigger sample is the sixth
        sarnic('set', 'delay', -5, 'numsamples', 12, 'downsampling', 1);
        sarnic('startcapture');
        capture_wait_done(20, 1);
        d = sarnic('fetchdata');
        expect_equal(size(d), [4 12], [what ' pre shape']);
        expect_equal(mod(d(1, 6), 200), fire, [what ' pre trigger sample']);
        expect_equal(diff(d(1, :)), ones(1, 11), [what ' pre steps']);
        expect_equal(d(2, :), expected(kind, d(1, :), 0), [what ' pre values']);
        expect_equal(d(3:4, :), [expected(kind, d(1, :), 0); expected(kind, d(1, :), 1)], ...
                     [what ' pre pointer values']);
        % post-trigger: delay 3 samples of 2 steps after the trigger step
        sarnic('set', 'delay', 3, 'numsamples', 6, 'downsampling', 2);
        sarnic('startcapture');
        capture_wait_done(20, 1);
        d = sarnic('fetchdata');
        expect_equal(size(d), [4 6], [what ' post shape']);
        expect_equal(mod(d(1, 1) - 6, 200), fire, [what ' post trigger step']);
        expect_equal(diff(d(1, :)), 2 * ones(1, 5), [what ' post steps']);
        expect_equal(d(2, :), expected(kind, d(1, :), 0), [what ' post values']);
      end
    end
  end

  % Structure output with time stamps relative to the trigger sample.
  sarnic('tracevars', [k; capture_var('cap_f64', 'FloatIeee64'); ...
                       capture_var('cap_pi16', 'Int16Ptr', 2)]);
  sarnic('settrigger', capture_var('cap_saw', 'Int32'), 0, 1);
  sarnic('set', 'delay', -3, 'numsamples', 8, 'downsampling', 1, 'timestamping', 'on', ...
         'outputformat', 'structure');
  sarnic('startcapture');
  capture_wait_done(20, 1);
  s = sarnic('fetchdata');
  expect_equal(fieldnames(s), {'time'; 'signals'}, 'structure fields');
  expect_equal(size(s.signals), [1 3], 'one signal per descriptor');
  expect_equal({s.signals.name}, {'cap_k', 'cap_f64', 'cap_pi16'}, 'signal names');
  kk = s.signals(1).values;
  expect_equal(size(s.signals(3).values), [8 2], 'samples by elements');
  expect_equal(s.signals(3).values, [expected('i16', kk, 0), expected('i16', kk, 1)], 'pointer array');
  expect_equal(mod(kk(4), 200), 100, 'trigger sample in the structure');
  expect_equal(abs(s.time - (kk - kk(4)) * tick) < 1e-12, true(8, 1), 'times from the trigger');
  expect_equal(s.time(4), 0, 'trigger at time 0');
  sarnic('set', 'outputformat', 'matrix', 'timestamping', 'off');

  % Trigger and capture states: waiting for a level never reached, then a
  % long pre-trigger buffer still filling.
  sarnic('tracevars', k);
  sarnic('settrigger', capture_var('cap_f64', 'FloatIeee64'), 1e6, 1);
  sarnic('set', 'delay', 0, 'numsamples', 5);
  sarnic('startcapture');
  pause(0.05);
  expect_equal(sarnic('triggerstate'), 1, 'waiting for the trigger');
  expect_equal(sarnic('capturestate'), 2, 'waiting counts as 2');
  expect_equal(size(sarnic('fetchdata')), [1 0], 'nothing yet');
  sarnic('stopcapture');
  sarnic('settrigger', capture_var('cap_saw', 'Int32'), 0, 1);
  sarnic('set', 'delay', -4000, 'numsamples', 4001);
  sarnic('startcapture');
  expect_equal(sarnic('triggerstate'), -1, 'pre-trigger buffer filling');
  expect_equal(size(sarnic('fetchdata')), [1 0], 'pre-trigger not yet triggered');
  sarnic('stopcapture');
  sarnic('settrigger', 'off');

  % Partial fetches: 10 of 14, then fetchdata(10) waits and returns the 4;
  % a start sample; the frame kept with AutoClearBuffer off.
  sarnic('set', 'delay', 0, 'numsamples', 14, 'autoclearbuffer', 'off');
  sarnic('startcapture');
  a = sarnic('fetchdata', 10);
  b = sarnic('fetchdata', 10);
  expect_equal([numel(a) numel(b)], [10 4], 'ten, then the last four');
  expect_equal(diff([a b]), ones(1, 13), 'the two parts continue');
  again = sarnic('fetchdata');
  expect_equal(again, [a b], 'kept frame fetched again');
  part = sarnic('fetchdata', 'startsample', 5);
  expect_equal(part, again(5:end), 'from the fifth sample');
  sarnic('set', 'autoclearbuffer', 'on');

  % A long capture comes back in an array that the host made: the values
  % continue one another and a copy kept before the next fetch stays as it is.
  sarnic('set', 'numsamples', 70000, 'autoclearbuffer', 'off');
  sarnic('startcapture');
  capture_wait_done(60);
  long = sarnic('fetchdata');
  kept = long;
  long = sarnic('fetchdata');
  long(1) = -1;
  expect_equal(size(kept), [1 70000], 'long capture size');
  expect_equal(all(diff(kept) == 1), true, 'long capture continues');
  expect_equal(long(2:end), kept(2:end), 'long capture fetched again');
  sarnic('set', 'numsamples', 14, 'autoclearbuffer', 'on');

  % Continuous stream: fetches of 40 continue one another, downsampled, and
  % the read position wraps round the 100-sample buffer twice. A slower board
  % leaves the host half a second between fetches.
  sarnic('write', capture_var('cap_period_us', 'UInt32'), 'Data', 2000);
  sarnic('set', 'acquisitionmode', 'continuous', 'numsamples', 100, 'downsampling', 3);
  sarnic('startcapture');
  got = [];
  for round = 1:6
    got = [got sarnic('fetchdata', 40)];
  end
  sarnic('stopcapture');
  expect_equal(numel(got), 240, 'continuous samples');
  expect_equal(diff(got), 3 * ones(1, 239), 'continuous steps');
  expect_equal(sarnic('capturestate'), 2, 'stopped continuous capture');
  sarnic('set', 'acquisitionmode', 'single_shot', 'downsampling', 1);
  sarnic('write', capture_var('cap_period_us', 'UInt32'), 'Data', 200);

  % Two instances at once in their own host-service groups.
  sarnic('tracevars', k, 3);
  sarnic('set', 'service', 3, 'numsamples', 7);
  sarnic('set', 'numsamples', 9);
  sarnic('startcapture', [1 3]);
  capture_wait_done(20, 1);
  capture_wait_done(20, 3);
  expect_equal(size(sarnic('fetchdata')), [1 9], 'instance 1');
  expect_equal(size(sarnic('fetchdata', 'service', 3)), [1 7], 'instance 3');
unwind_protect_cleanup
  capture_board_down('cap1');
end_unwind_protect
