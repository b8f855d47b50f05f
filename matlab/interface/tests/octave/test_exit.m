% Clearing sarnic runs its exit callback: the program lock and the
% registration are given back, and the next call registers afresh.
make_board('lomeda1', 4, 0, 65536, 'map', sprintf('00000100 D _cfg_CQP\n'), 'state', 1);
work = getenv('SARNIC_TEST_WORK');
sarnic('selectboard', 'lomeda1');
sarnic('lockprogram');
clear sarnic
% Another process may now reset the board: nobody holds the program lock.
other = fullfile(work, 'other.m');
fid = fopen(other, 'w');
fprintf(fid, 'addpath(''%s''); sarnic(''selectboard'', ''lomeda1''); sarnic(''resetdsp''); printf(''reset=%%d\\n'', sarnic(''isreset''));\n', getenv('SARNIC_LIB_DIR'));
fclose(fid);
[status, out] = system(sprintf('"%s" --norc --no-history --no-window-system %s 2>&1', getenv('SARNIC_OCTAVE'), other));
expect_equal(isempty(strfind(out, 'reset=1')), false, out);
% The registration was given back, so the next call takes handle 1 again.
sarnic('selectboard', 'lomeda1');
expect_equal(sarnic('isreset'), 1, 'reset by the other process');
expect_equal(fileread(fullfile(getenv('KORVANT_BOARDS'), '.hostapps', '1.lock')), 'Sarnic', 'registered again');
disp('test_exit passed');
