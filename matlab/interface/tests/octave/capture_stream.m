% A continuous capture streamed into a MAT file of several chunks, read back
% whole by Octave's load, by Python's scipy.io and by loadfile (whole file,
% sample ranges, time intervals, selected variables), and the capture-file
% commands fileinfo and convertfile.
1;

function v = expected_rows(k)
  j = mod(k, 200);
  saw = j - 100;
  v = [k; saw * 0.5; saw * 0.25; saw * 100000; 3000000000 + j * 1000; saw * 300; j * 300; j];
end

if capture_board_missing('capture_stream'), return; end
work = getenv('SARNIC_TEST_WORK');
capture_board_up('cap2');
unwind_protect
  sarnic('selectboard', 'cap2');
  sarnic('write', capture_var('cap_period_us', 'UInt32'), 'Data', 50);
  names = {'cap_k', 'UInt32'; 'cap_f64', 'FloatIeee64'; 'cap_f32', 'FloatIeee32';
           'cap_i32', 'Int32'; 'cap_u32', 'UInt32'; 'cap_i16', 'Int16';
           'cap_u16', 'UInt16'; 'cap_u8', 'UInt8'};
  vars = capture_var(names{1, 1}, names{1, 2});
  for r = 2:rows(names)
    vars(r, 1) = capture_var(names{r, 1}, names{r, 2});
  end
  file = fullfile(work, 'run1');
  sarnic('tracevars', vars);
  sarnic('set', 'acquisitionmode', 'continuous', 'numsamples', 20000, 'filename', file, ...
         'streamtodisk', 'on', 'stepsize', 0.001, 'downsampling', 1);
  g = sarnic('get', 'filename');
  expect_equal(g.FileName, [file '.mat'], 'file name with its extension');
  sarnic('startcapture');
  total = 0;
  while total < 36000
    sarnic('fetchdata', 4000);
    total = total + 4000;
  end
  sarnic('stopcapture');

  % Octave's own reader: the first chunk holds 32768 samples.
  s = load([file '.mat']);
  expect_equal(sort(fieldnames(s)), {'experiment_info'; 'rt_data'; 'rt_data_1'}, 'variables');
  expect_equal(size(s.rt_data), [8 32768], 'first chunk');
  data = [s.rt_data s.rt_data_1];
  expect_equal(size(data), [8 36000], 'all samples');
  expect_equal(diff(data(1, :)), ones(1, 35999), 'no sample lost');
  expect_equal(data, expected_rows(data(1, :)), 'every value');
  info = s.experiment_info;
  expect_equal(fieldnames(info), {'date'; 'step_size'; 'downsampling'; 'timestamping'; ...
                                  'applications'; 'variables'}, 'experiment_info fields');
  expect_equal({info.step_size, info.downsampling, info.timestamping}, {0.001, 1, 'OFF'}, 'settings');
  expect_equal(info.variables, names(:, 1), 'variable names by row');
  expect_equal(numel(info.date), 25, 'ctime date');
  if isempty(strfind(info.applications.name, 'capture_board.ppc'))
    error('application name: %s', info.applications.name);
  end

  % Python's scipy.io.
  py = sprintf(['import scipy.io, numpy; m = scipy.io.loadmat("%s.mat"); ' ...
                'd = numpy.hstack([m["rt_data"], m["rt_data_1"]]); ' ...
                'print(d.shape[0], d.shape[1], int(numpy.all(numpy.diff(d[0]) == 1)))'], file);
  [status, out] = system(sprintf('/usr/bin/python3 -c ''%s''', py));
  expect_equal(status, 0, ['scipy: ' out]);
  expect_equal(str2num(out), [8 36000 1], 'scipy sees every sample');

  % loadfile: whole, a range across the chunk border, an interval, variables.
  expect_equal(sarnic('loadfile', file), data, 'whole file');
  expect_equal(sarnic('loadfile', [file '.MAT'], 'samples', [32760; 32775]), data(:, 32760:32775), ...
               'samples across chunks');
  expect_equal(sarnic('loadfile', file, 'interval', [0.01; 0.02]), data(:, 11:21), 'interval');
  expect_equal(sarnic('loadfile', file, 'variables', {'cap_u8'; 'cap_k'}, 'samples', [1; 3]), ...
               data([8 1], 1:3), 'selected variables');
  expect_equal(sarnic('loadfile', file, 'Variables', 'cap_f64', 'samples', [2; 2]), data(2, 2), ...
               'one variable');
  [msg, id] = lastwarn('');
  r = sarnic('loadfile', file, 'samples', [35990; 40000]);
  expect_equal(r, data(:, 35990:36000), 'cut to the stored samples');
  if isempty(strfind(lastwarn(), 'There is not enough data stored'))
    error('no warning for a range beyond the data');
  end
  expect_error(@() sarnic('loadfile', file, 'samples', [36001; 36005]), ...
               'The maximal sample number = 36000.');

  % fileinfo and convertfile.
  fi = sarnic('fileinfo', file);
  expect_equal(fi.variables, names(:, 1), 'fileinfo');
  sarnic('convertfile', file);
  copy = fullfile(work, 'copy');
  sarnic('convertfile', file, 'MatFile', copy);
  c = load([copy '.mat']);
  expect_equal([c.rt_data c.rt_data_1], data, 'converted copy');

  % A prefixed capture file, and a whole-file read above 10 MB: the question
  % goes to the message-box sink, whose default answer (No) gives no columns.
  run1experiment_info = info;
  run1rt_data = [1 2 3; 4 5 6];
  run1rt_data_1 = [7; 8];
  save('-v6', fullfile(work, 'prefixed.mat'), 'run1experiment_info', 'run1rt_data', 'run1rt_data_1');
  expect_equal(sarnic('loadfile', fullfile(work, 'prefixed')), [1 2 3 7; 4 5 6 8], 'prefixed names');
  experiment_info = info;
  rt_data = zeros(10, 140000);
  save('-v6', fullfile(work, 'big.mat'), 'experiment_info', 'rt_data');
  expect_equal(size(sarnic('loadfile', fullfile(work, 'big.mat'))), [10 0], 'answered No');
unwind_protect_cleanup
  capture_board_down('cap2');
end_unwind_protect
