% A failed registration is reported with the library's code, and the next
% call repeats the whole first-call set-up: here all 49 host-application
% handles are held by another process until it lets go.
work = getenv('SARNIC_TEST_WORK');
apps = fullfile(getenv('KORVANT_BOARDS'), '.hostapps');
mkdir(apps);
holder = fullfile(work, 'holder.py');
fid = fopen(holder, 'w');
fprintf(fid, 'import fcntl, os, sys, time\n');
fprintf(fid, 'held = [open(os.path.join(sys.argv[1], "%%d.lock" %% h), "w") for h in range(1, 50)]\n');
fprintf(fid, 'for f in held: fcntl.flock(f, fcntl.LOCK_EX)\n');
fprintf(fid, 'open(sys.argv[2], "w").close()\n');
fprintf(fid, 'while not os.path.exists(sys.argv[3]): time.sleep(0.02)\n');
fclose(fid);
holding = fullfile(work, 'holding');
release = fullfile(work, 'release');
system(sprintf('/usr/bin/python3 %s %s %s %s &', holder, apps, holding, release));
t = tic;
while ~exist(holding, 'file')
  pause(0.02);
  if toc(t) > 30
    error('the holder process did not take the handles');
  end
end
expect_error(@() sarnic('getboardinfo'), '  Sarnic  > Error registering host application. ErrorCode = 9');
expect_error(@() sarnic('getboardinfo'), '  Sarnic  > Error registering host application. ErrorCode = 9');
fclose(fopen(release, 'w'));
t = tic;
while true
  try
    info = sarnic('getboardinfo');
    break;
  catch e
    if toc(t) > 30
      error('registration never succeeded: %s', e.message);
    end
    pause(0.05);
  end
end
expect_equal(isempty(info.name), true, 'no boards');
disp('test_registration passed');
