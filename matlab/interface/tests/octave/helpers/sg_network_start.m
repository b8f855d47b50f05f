function net = sg_network_start()
  % Starts the three-board chain of the multiprocessor test program
  % (alvor1 - alvor2 - alvor3, processors 0 to 2) in this test's board
  % directory, writes the board configuration and the system description
  % sys.sdf (processors cpu1 to cpu3, ServiceId = processor number + 1) and
  % waits until every board has passed the barrier.
  net.runner = getenv('SARNIC_BOARDRUNNER');
  net.view = getenv('SARNIC_BOARDVIEW');
  if isempty(net.runner) || isempty(net.view)
    error('the service-group tests need boardrunner and boardview (SARNIC_BOARDRUNNER, SARNIC_BOARDVIEW)');
  end
  net.work = getenv('SARNIC_TEST_WORK');
  net.boards = getenv('KORVANT_BOARDS');
  cd(net.work);
  sg_write(fullfile(net.work, 'chain.top'), sprintf(['board alvor1 5001 alvor_mp_fwprg member yes\n' ...
    'board alvor2 5002 alvor_mp_fwprg member yes\nboard alvor3 5003 alvor_mp_fwprg member yes\n' ...
    'cable 0:1-1:0\ncable 1:2-2:3\n']));
  % The runner (and with it every board) ends with this Octave, even one
  % that is killed.
  [~, pid] = system(sprintf(['( "%s" --network "%s/chain.top" > "%s/runner.log" 2>&1 & r=$!; ' ...
                             'while kill -0 %d 2> /dev/null && kill -0 $r 2> /dev/null; do sleep 0.5; done; ' ...
                             'kill $r 2> /dev/null ) > /dev/null 2>&1 & echo $!'], ...
                            net.runner, net.work, net.work, getpid()));
  net.pid = strtrim(pid);
  for k = 1:3
    [status, out] = system(sprintf('"%s" --timeout 120 alvor%d --wait-board --wait-message "passed the barrier"', net.view, k));
    if status ~= 0
      error('alvor%d did not pass the barrier: %s', k, out);
    end
  end
  mkdir(fullfile(net.work, 'root', 'Config'));
  setenv('KORVANT_ROOT', fullfile(net.work, 'root'));
  sg_write(fullfile(net.work, 'root', 'Config', 'Korvant.ini'), ...
    sprintf('[alvor1]\nProcessorName=cpu1\n\n[alvor2]\nProcessorName=cpu2\n\n[alvor3]\nProcessorName=cpu3\n'));
  sdf = sprintf('[System]\nSystemType=MultiProcessorSystem\nRTP=cpu1\nRTP=cpu2\nRTP=cpu3\n\n');
  for k = 1:3
    sdf = [sdf sprintf('[cpu%d]\nType=zualvor\nServiceId=%d\nFile=%s\n\n', k, k, ...
                       fullfile(net.boards, sprintf('alvor%d', k), 'alvor_mp_fwprg.ppc'))];
  end
  sg_write(fullfile(net.work, 'sys.sdf'), sdf);
end

function sg_write(path, text)
  fid = fopen(path, 'w');
  fputs(fid, text);
  fclose(fid);
end
