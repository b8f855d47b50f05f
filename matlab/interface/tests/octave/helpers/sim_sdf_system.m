function sdf = sim_sdf_system(names)
  % An SDF system of the sarnic_test_board programs named, processor cpuK on
  % the K-th: writes the board configuration (KORVANT_ROOT in this test's
  % folder) and sys.sdf, and returns the system description's text.
  work = getenv('SARNIC_TEST_WORK');
  mkdir(fullfile(work, 'root', 'Config'));
  setenv('KORVANT_ROOT', fullfile(work, 'root'));
  ini = '';
  sdf = sprintf('[System]\nSystemType=MultiProcessorSystem\n');
  for k = 1:numel(names)
    ini = [ini sprintf('[%s]\nProcessorName=cpu%d\n\n', names{k}, k)];
    sdf = [sdf sprintf('RTP=cpu%d\n', k)];
  end
  sdf = [sdf sprintf('\n')];
  for k = 1:numel(names)
    sdf = [sdf sprintf('[cpu%d]\nType=ZuAlvor\nServiceId=%d\nFile=%s\n\n', k, k, ...
                       fullfile(getenv('KORVANT_BOARDS'), names{k}, 'sarnic_board.ppc'))];
  end
  write(fullfile(work, 'root', 'Config', 'Korvant.ini'), ini);
  write(fullfile(work, 'sys.sdf'), sdf);
end

function write(path, text)
  fid = fopen(path, 'w');
  fputs(fid, text);
  fclose(fid);
end
