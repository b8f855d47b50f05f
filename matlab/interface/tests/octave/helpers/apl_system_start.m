function apl_system_start(varargin)
  % Starts apl_peer_boards (a Jorvan jor1 serving a Kestrin kes1, with the
  % options given), waits until both boards are published, and writes what
  % sarnic reads of that system into this test's work folder: the board types
  % (JARNBOK), a configuration root (KORVANT_ROOT, its Config folder empty)
  % and apl.sdf with jor1 as 'master' and kes1 as 'slave'.
  peers = getenv('SARNIC_APL_PEERS');
  work = getenv('SARNIC_TEST_WORK');
  boards = getenv('KORVANT_BOARDS');
  options = sprintf(' %s', varargin{:});
  system(sprintf('"%s"%s > %s/peers.log 2>&1 &', peers, options, work));
  t = tic;
  while exist(fullfile(boards, 'kes1', 'kes.axp'), 'file') ~= 2
    pause(0.05);
    if toc(t) > 30
      error('the simulated boards did not come up: %s', fileread(fullfile(work, 'peers.log')));
    end
  end
  mkdir(fullfile(work, 'jarnbok'));
  setenv('JARNBOK', fullfile(work, 'jarnbok'));
  put_text(fullfile(work, 'jarnbok', 'korvant.ini'), ...
    sprintf('[jor1]\nType=ZuJorvan\nProcessorName=master\n\n[kes1]\nType=ZuKestrin\nProcessorName=slave\n'));
  mkdir(fullfile(work, 'root', 'Config'));
  setenv('KORVANT_ROOT', fullfile(work, 'root'));
  put_text(fullfile(work, 'apl.sdf'), sprintf(['[System]\nSystemType=Tassock\nRTP=master\nRTP=slave\n\n' ...
    '[master]\nType=zujorvan\nServiceId=0\nFile=%s\n\n[slave]\nType=zukestrin\nServiceId=1\nFile=%s\n'], ...
    fullfile(boards, 'jor1', 'jor.obj'), fullfile(boards, 'kes1', 'kes.axp')));
end

function put_text(path, text)
  fid = fopen(path, 'w');
  fputs(fid, text);
  fclose(fid);
end
