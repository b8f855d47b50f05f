% Capture on an older signal-processor board, a memory-only board whose
% memory the test plays: startcapture links an instance entry into the
% application's trace-service structure, whose routine and parameter block
% it writes into the buffer; the test then writes samples as the routine
% would, and fetchdata returns them in order.
1;

msg = @capture_msg;
S = hex2dec('200');
folder = make_board('lomeda1', 4, 0, 262144, 'state', 1, 'map', ...
  sprintf('00000100 D __TraceServiceStruct\n00000100 D _cfg_CQP\n00001000 D sig\n00001010 D sig8\n00001020 D pdsp\n'), ...
  'extra', sprintf('hostmem_base=0x8000\nhostmem_size=0x20000\n'));
% Two services of two entries each, all free.
word_poke(folder, hex2dec('100'), S);
word_poke(folder, S + 3, [2 2 3]);
for e = 0:3
  word_poke(folder, S + 12 + 10 * e, hex2dec('78800000'));
end
sarnic('selectboard', 'lomeda1');
sig = capture_var('sig', 'Int32', 2);
sig8 = capture_var('sig8', 'Int8');
pdsp = capture_var('pdsp', 'FloatDSP32Ptr');

% Instance 0 stands for 1 here; types the routine cannot trace are refused.
sarnic('set', 'service', 0, 'numsamples', 3);
g = sarnic('get', 'service', 1, 'numsamples');
expect_equal(g.NumSamples, 3, 'service 0 is instance 1');
expect_error(@() sarnic('tracevars', [sig; sig8]), msg(35, "Variable 'sig8' cannot be traced"));
expect_error(@() sarnic('settrigger', sig8, 1, 1), msg(33, 'Illegal type of variable'));
many = sig;
many.length = 1025;
expect_error(@() sarnic('tracevars', many), msg(15, 'Only 1024 variables allowed'));
expect_error(@() sarnic('fetchdata'), msg(45, 'No data to be read'));

% An untriggered capture of the two Int32 words and one word through a
% pointer, installed as entry 0 of service 0.
sarnic('tracevars', [sig; pdsp]);
sarnic('startcapture', 0);
entry = S + 12;
expect_equal(word_peek(folder, entry), hex2dec('08400005'), 'entry in use');
expect_equal(word_peek(folder, entry + 2), hex2dec('08400006'), 'entry word 2');
expect_equal(word_peek(folder, S + 8 + 2), entry, 'chain head of service 0');
expect_equal(word_peek(folder, S + 52), 1, 'installed count');
code = word_peek(folder, entry + 5);
% The routine ends in its return word; the parameter block follows it.
top = code;
while word_peek(folder, top) ~= hex2dec('78800000')
  top = top + 1;
end
L = top + 1 + 2 + 2 + 15;
a = code - 1;
expect_equal(word_peek(folder, L - 8), a, 'first read position');
expect_equal(word_peek(folder, L - 14), L - 16, 'first direct word');
expect_equal(word_peek(folder, L - 16), hex2dec('1000'), 'direct word address');
expect_equal(word_peek(folder, L - 18), hex2dec('1020'), 'pointer word address');
expect_equal(word_peek(folder, L - 5), 1, 'running');

% A parameter block whose positions leave the buffer is refused, not read.
lowest = word_peek(folder, L - 7);
word_poke(folder, L - 7, L);
expect_error(@() sarnic('fetchdata'), msg(202, 'Host PC <-> real-time processor'));
% So is a data area that holds no whole records, or fewer than the frame
% (a read from its third sample would start below it).
word_poke(folder, L - 7, lowest + 1);
expect_error(@() sarnic('fetchdata'), msg(202, 'Host PC <-> real-time processor'));
word_poke(folder, L - 7, lowest + 6);
expect_error(@() sarnic('fetchdata', 'startsample', 3), msg(202, 'Host PC <-> real-time processor'));
word_poke(folder, L - 7, lowest);

% Three records written downward, as the routine writes them: record after
% record, each from its first word down to its last.
recs = [1 2 hex2dec('01000000'); -5 6 0; 7 -8 hex2dec('01000000')];
words = [];
for r = 1:3
  words = [words mod(recs(r, :), 2^32)];
end
word_poke(folder, a - 8, fliplr(words(1:9)));
word_poke(folder, L - 6, a - 9);
word_poke(folder, L - 5, 0);
d = sarnic('fetchdata');
expect_equal(d, [1 -5 7; 2 6 -8; 2 1 2], 'records in order, board floats converted');
expect_equal(word_peek(folder, entry), hex2dec('78800000'), 'entry freed after the frame');
expect_equal(word_peek(folder, S + 8 + 2), 0, 'chain head back');
expect_equal(sarnic('capturestate', 0), 2, 'finished and released');

% A structure whose counts no application registers, or whose chain head
% names no entry of the service's table, is refused before it is walked or
% linked into.
word_poke(folder, S + 3, 2^31);
expect_error(@() sarnic('startcapture', 0), msg(121, 'Cannot install acquisition service.'));
word_poke(folder, S + 3, 2);
word_poke(folder, S + 12, hex2dec('08400005'));
word_poke(folder, S + 52, 1);
word_poke(folder, S + 10, S + 12 + 10 * 100);
expect_error(@() sarnic('startcapture', 0), msg(121, 'Cannot install acquisition service.'));
expect_equal(word_peek(folder, S + 12 + 10 * 100 + 7), 0, 'nothing linked behind a chain head outside the table');
word_poke(folder, S + 10, S + 12 + 5);
expect_error(@() sarnic('startcapture', 0), msg(121, 'Cannot install acquisition service.'));
word_poke(folder, S + 12, hex2dec('78800000'));
word_poke(folder, S + 52, 0);
word_poke(folder, S + 10, 0);

% Changing the board, naming a new variable file and unloading sarnic each
% take an installed entry off the service's chain before its buffer goes:
% the entry is free again, the installed count back, and the next capture
% gets that entry.
function expect_chain_empty(folder, S, what)
  expect_equal(word_peek(folder, S + 12), hex2dec('78800000'), [what ': entry free']);
  expect_equal(word_peek(folder, S + 10), 0, [what ': chain head back']);
  expect_equal(word_peek(folder, S + 52), 0, [what ': installed count back']);
end
release_cases = {'selectboard', @() sarnic('selectboard', 'lomeda1'); ...
                 'loadvarfile', @() sarnic('loadvarfile', 'other.trc'); ...
                 'clear', @() clear('sarnic')};
for k = 1:rows(release_cases)
  sarnic('selectboard', 'lomeda1');
  sarnic('tracevars', [sig; pdsp]);
  sarnic('startcapture', 1);
  expect_equal(word_peek(folder, S + 12), hex2dec('08400005'), [release_cases{k, 1} ': entry 0 taken']);
  expect_equal(word_peek(folder, S + 52), 1, [release_cases{k, 1} ': installed']);
  lastwarn('');
  release_cases{k, 2}();
  expect_chain_empty(folder, S, release_cases{k, 1});
  if k < 3
    expect_equal(lastwarn(), ['Sarnic > The data acquisition carried out by the capture service ' ...
                              'number 1 has been stopped and the trace buffer has been freed!'], ...
                 [release_cases{k, 1} ': warning']);
  end
end
sarnic('selectboard', 'lomeda1');
sarnic('tracevars', [sig; pdsp]);

% A capture that finds no free entry gives its buffer back: on a board
% whose host memory holds one large buffer only, a second capture as large
% still fits.
small = make_board('lomeda2', 4, 0, 262144, 'state', 1, 'map', ...
  sprintf('00000100 D __TraceServiceStruct\n00001000 D sig\n00001020 D pdsp\n'), ...
  'extra', sprintf('hostmem_base=0x8000\nhostmem_size=0x20000\n'));
word_poke(small, hex2dec('100'), S);
word_poke(small, S + 3, [2 2 3]);
words = [hex2dec('08400005') hex2dec('0840000F') hex2dec('78800000') hex2dec('78800000')];
for e = 0:3
  word_poke(small, S + 12 + 10 * e, words(e + 1));
end
sarnic('selectboard', 'lomeda2');
for i = 1:2
  sarnic('tracevars', [sig; pdsp], i);
  sarnic('set', 'service', i, 'numsamples', 6000);
end
expect_error(@() sarnic('startcapture', 1), msg(120, "No free entry available in the instances list of service '1'"));
sarnic('startcapture', 2);
expect_equal(word_peek(small, S + 53), 1, 'the second capture installed');
sarnic('selectboard', 'lomeda1');
sarnic('tracevars', [sig; pdsp]);

% Services: both entries of service 0 in use, a service the application
% does not have, a version table the board cannot give, no application.
word_poke(folder, S + 12, hex2dec('08400005'));
word_poke(folder, S + 22, hex2dec('0840000F'));
expect_error(@() sarnic('startcapture', 1), msg(120, "No free entry available in the instances list of service '1'"));
sarnic('tracevars', sig, 3);
expect_error(@() sarnic('startcapture', 3), msg(119, 'Acquisition service not available'));
expect_error(@() sarnic('set', 'timestamping', 'on'), msg(202, 'Host PC <-> real-time processor'));
sarnic('resetdsp');
expect_error(@() sarnic('startcapture'), msg(103, "No real-time program running on board 'lomeda1'"));
expect_error(@() sarnic('fetchdata'), msg(103, "No real-time program running on board 'lomeda1'"));
