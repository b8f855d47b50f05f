% Capture buffers on an older signal-processor board, whose addresses and
% sizes count 32-bit words while the board-access library allocates bytes:
% each buffer covers the words its routine, parameter block and data use, and
% the buffers of two instances do not overlap. The board is memory only.
1;

function L = buffer_last(folder, entry)
  % The routine ends in its return word; the parameter block (one direct
  % word, no pointer) follows it and ends the buffer.
  top = word_peek(folder, entry + 5);
  while word_peek(folder, top) ~= hex2dec('78800000')
    top = top + 1;
  end
  L = top + 1 + 1 + 15;
end

% Host memory of 0x8000 bytes: room for two buffers of 4096 words.
S = hex2dec('200');
folder = make_board('lomeda1', 4, 0, 262144, 'state', 1, 'map', ...
  sprintf('00000100 D __TraceServiceStruct\n00001000 D sig\n'), ...
  'extra', sprintf('hostmem_base=0x8000\nhostmem_size=0x8000\n'));
% Three services of one entry each, all free.
word_poke(folder, hex2dec('100'), S);
word_poke(folder, S + 3, [1 3 3]);
for e = 0:2
  word_poke(folder, S + 14 + 10 * e, hex2dec('78800000'));
end
sarnic('selectboard', 'lomeda1');
sig = rmfield(sarnic('getmapvar', 'sig'), 'accessible');
sig.type = 'Int32';
words = 4096;
for i = 1:3
  sarnic('tracevars', sig, i);
  sarnic('set', 'service', i, 'numsamples', words - 1 - 136);
end
sarnic('startcapture', [1 2]);
entries = S + 14 + [0 10];
for e = entries
  expect_equal(word_peek(folder, e), hex2dec('08400005'), 'entry in use');
end
last = arrayfun(@(e) buffer_last(folder, e), entries);
first = last - words + 1;
expect_equal(all(first >= hex2dec('8000')) && all(last < hex2dec('8000') + hex2dec('8000') / 4), true, ...
             'buffers inside the host memory');
expect_equal(first(2) > last(1) || first(1) > last(2), true, 'buffers apart');
expect_error(@() sarnic('startcapture', 3), '  Sarnic  201 >');
disp('test_older_capture_buffers passed');
