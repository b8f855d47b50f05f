% Two Octave processes and one board: while the other process holds the
% program lock, reset and start fail with error 105; once it lets go they work.
make_board('lomeda1', 4, 0, 65536, 'map', sprintf('00000100 D _cfg_CQP\n'), 'state', 1);
work = getenv('SARNIC_TEST_WORK');
locked = fullfile(work, 'locked');
release = fullfile(work, 'release');
done = fullfile(work, 'done');
other = fullfile(work, 'other.m');
fid = fopen(other, 'w');
fprintf(fid, 'addpath(''%s'');\n', getenv('SARNIC_LIB_DIR'));
fprintf(fid, 'sarnic(''selectboard'', ''lomeda1''); sarnic(''lockprogram'');\n');
fprintf(fid, 'fclose(fopen(''%s'', ''w''));\n', locked);
fprintf(fid, 'while ~exist(''%s'', ''file''), pause(0.05); end\n', release);
fprintf(fid, 'sarnic(''unlockprogram''); fclose(fopen(''%s'', ''w''));\n', done);
fclose(fid);
system(sprintf('"%s" --norc --no-history --no-window-system %s > %s 2>&1 &', getenv('SARNIC_OCTAVE'), other, fullfile(work, 'other.log')));

t = tic;
while ~exist(locked, 'file')
  pause(0.05);
  if toc(t) > 60
    error('the other process never took the program lock: %s', fileread(fullfile(work, 'other.log')));
  end
end
sarnic('selectboard', 'lomeda1');
sarnic('lockprogram');   % silently fails: the other process holds it
expect_error(@() sarnic('resetdsp'), '  Sarnic  105 > Can''t reset, application program is locked.');
expect_error(@() sarnic('startdsp'), '  Sarnic  105 > Can''t start, application program is locked.');
expect_equal(sarnic('isreset'), 0, 'untouched while locked by the other');

fclose(fopen(release, 'w'));
t = tic;
while ~exist(done, 'file')
  pause(0.05);
  if toc(t) > 60
    error('the other process did not finish: %s', fileread(fullfile(work, 'other.log')));
  end
end
sarnic('resetdsp');
expect_equal(sarnic('isreset'), 1, 'reset after the other let go');
sarnic('startdsp');
expect_equal(sarnic('isreset'), 0, 'started again');
disp('test_contention passed');
