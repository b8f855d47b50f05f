% A failed read or write of a Kestrin variable shows the typed transfers' own
% text as message 302: an APL system of a simulated Jorvan serving a Kestrin
% through an event channel, with the Jorvan's records spoiled one at a time.
peers = getenv('SARNIC_APL_PEERS');
if isempty(peers)
  error('test_apl_transfer_errors needs apl_peer_boards (SARNIC_APL_PEERS)');
end
work = getenv('SARNIC_TEST_WORK');
boards = getenv('KORVANT_BOARDS');
cd(work);
apl_system_start('--channel', '3');

jorvan = fullfile(boards, 'jor1');
route_word = hex2dec('103');       % the Jorvan's word holding its route table's address
channel_capacity = hex2dec('701'); % the event channel's capacity in words

unwind_protect
  sarnic('selectboard', 'jor1');
  sarnic('multiprocessing', 'apl.sdf');
  d = sarnic('gettrcvar', 'Slave/kes_f64', 'cpu', 'slave');

  % The tables are read at the first transfer after the system is opened: a
  % route word of 0 says the services were not set up.
  route = word_peek(jorvan, route_word);
  word_poke(jorvan, route_word, 0);
  expect_error(@() sarnic('read', d), '  Sarnic  302 > Services are missing or initialized incorrectly.');
  word_poke(jorvan, route_word, route);
  sarnic('multiprocessing', 'apl.sdf');
  expect_equal(sarnic('read', d), [1.5 -2.25 0.1 4], 'the repaired route table serves again');

  % An event channel without room, for reads and writes alike.
  capacity = word_peek(jorvan, channel_capacity);
  word_poke(jorvan, channel_capacity, 0);
  expect_error(@() sarnic('read', d), '  Sarnic  302 > The allocated array channel is to small.');
  expect_error(@() sarnic('readd', d), '  Sarnic  302 > The allocated array channel is to small.');
  expect_error(@() sarnic('write', d, 'Data', [5 6 7 8]), '  Sarnic  302 > The allocated array channel is to small.');
  word_poke(jorvan, channel_capacity, capacity);
  expect_equal(sarnic('read', d), [1.5 -2.25 0.1 4], 'nothing was written through the empty channel');

  sarnic('multiprocessing', 'off');
unwind_protect_cleanup
  sim_boards_stop({'jor1'});
end_unwind_protect
disp('test_apl_transfer_errors passed');
