% ZuCaptureLoad over a fixture capture file: two rt_data pieces, time stamps,
% names with blanks, dots, brackets, "Model Root", a leading digit, a long
% name and a duplicate; each case's names and values read back with load.
1;
work = getenv('KORVANT_TEST_WORK');
capture = fullfile(work, 'capture run.mat');
long = repmat('a', 1, 70);
vars = {'Model Root/Plant/Engine Speed'; 'Model Root/Plant/gain.k'; 'Model Root/Ctrl/x[0]'; ...
        'Model Root/Ctrl/x[0]'; 'Model Root/Ctrl/1st'; 'Speed'; ['Model Root/Long/' long]};
experiment_info.date = 'Thu Dec 17 03:00:00 2026 ';
experiment_info.step_size = 0.001;
experiment_info.downsampling = 1;
experiment_info.timestamping = 'ON';
experiment_info.applications = struct('name', 'capture_board.ppc');
experiment_info.variables = vars;
rows = [0:4] * 0.001;
for k = 1:numel(vars)
  rows(k + 1, :) = k * 10 + (1:5);
end
rt_data = rows(:, 1:3);
rt_data_1 = rows(:, 4:5);
save('-v6', capture, 'experiment_info', 'rt_data', 'rt_data_1');

a63 = repmat('a', 1, 63);
cases = {
  % illegal, depth, model root, renaming, expected names in variable order
  0, 0, 1, 1, {'EngineSpeed', 'gaink', 'x0', 'x0_2', 'x1st', 'Speed', a63};
  1, 0, 1, 1, {'Engine_Speed', 'gain_k', 'x_0_', 'x_0__2', 'x1st', 'Speed', a63};
  0, 1, 1, 1, {'Plant_EngineSpeed', 'Plant_gaink', 'Ctrl_x0', 'Ctrl_x0_2', 'Ctrl_1st', 'Speed', ...
               ['Long_' repmat('a', 1, 58)]};
  0, 2, 0, 1, {'ModelRoot_Plant_EngineSpeed', 'ModelRoot_Plant_gaink', 'ModelRoot_Ctrl_x0', ...
               'ModelRoot_Ctrl_x0_2', 'ModelRoot_Ctrl_1st', 'Speed', ...
               ['ModelRoot_Long_' repmat('a', 1, 48)]};
  0, 9, 1, 1, {'Plant_EngineSpeed', 'Plant_gaink', 'Ctrl_x0', 'Ctrl_x0_2', 'Ctrl_1st', 'Speed', ...
               ['Long_' repmat('a', 1, 58)]};
};
for c = 1:size(cases, 1)
  target = fullfile(work, sprintf('out%d.mat', c));
  msg = ZuCaptureLoad(capture, target, cases{c, 4}, cases{c, 1}, cases{c, 2}, cases{c, 3}, 1);
  assert(ischar(msg) && isempty(msg), sprintf('case %d: %s', c, msg));
  got = load(target);
  expected = cases{c, 5};
  assert(isequal(sort(fieldnames(got)), sort([expected(:); {'time'}])), ...
         sprintf('case %d names: %s', c, strjoin(fieldnames(got)', ' ')));
  assert(isequal(got.time, rows(1, :)), 'time');
  for k = 1:numel(expected)
    assert(isequal(got.(expected{k}), rows(k + 1, :)), sprintf('case %d: %s', c, expected{k}));
  end
end

% The seventh input changes nothing: depth and Model Root name the variables.
target = fullfile(work, 'seventh.mat');
msg = ZuCaptureLoad(capture, target, 1, 0, 2, 0, 0);
assert(ischar(msg) && isempty(msg), msg);
assert(isequal(sort(fieldnames(load(target))), sort([cases{4, 5}(:); {'time'}])), 'seventh input');

% A repeated name without automatic renaming is an error naming the file.
target = fullfile(work, 'dup.mat');
msg = ZuCaptureLoad(capture, target, 0, 0, 0, 1, 1);
assert(~isempty(strfind(msg, 'x0')) && ~isempty(strfind(msg, capture)), msg);
assert(~exist(target, 'file'));

% A missing capture file returns its error text.
missing = fullfile(work, 'no such % file.mat');
msg = ZuCaptureLoad(missing, target, 1, 0, 0, 1, 1);
assert(~isempty(strfind(msg, missing)), msg);

% Without time stamps there is no time variable; a single variable stands alone.
experiment_info.timestamping = 'OFF';
experiment_info.variables = 'Model Root/Only';
rt_data = [1 2 3];
plain = fullfile(work, 'plain.mat');
save('-v6', plain, 'experiment_info', 'rt_data');
msg = ZuCaptureLoad(plain, target, 1, 0, 0, 1, 1);
assert(isempty(msg), msg);
got = load(target);
assert(isequal(fieldnames(got), {'Only'}) && isequal(got.Only, [1 2 3]));
disp('test_convert passed');
