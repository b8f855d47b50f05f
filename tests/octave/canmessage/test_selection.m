% The message selection dialog driven through korvant_ui as a user would:
% hex display, sorting by name, type-ahead, OK.
1;
global canmsg_fail

canmsg_reset();
% The driver's clock from here on; each dialog starts after a pause longer
% than the type-ahead keeps its text.
korvant_ui('clock', 5000);
korvant_ui('queue', {{'click', 'hex'}, {'header', '#1443', 1}, {'keys', '#1443', 'BR'}, ...
                     {'click', 'OK'}});
[result, index, name] = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 1, sprintf('result %d', result));
assert(strcmp(name, 'Brake') && index == 1);
log = korvant_ui('log');
assert(isequal(log, {'modal: Quorv CAN  Remote Message'; 'modal ended: Quorv CAN  Remote Message: 1'}));

% Type-ahead on the driver's clock: 1 then 2 within 1500 ms finds 12; after
% a longer pause the 2 starts again and finds 2.
korvant_ui('clock', 5000);
korvant_ui('queue', {{'keys', '#1443', '1'}, {'clock', 500}, {'keys', '#1443', '2'}, ...
                     {'click', 'OK'}});
[result, index, name] = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 1 && strcmp(name, 'Brake'));
korvant_ui('clock', 5000);
korvant_ui('queue', {{'keys', '#1443', '1'}, {'clock', 1600}, {'keys', '#1443', '2'}, ...
                     {'click', 'OK'}});
[result, index, name] = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 1 && strcmp(name, 'Speed'), name);

% A double click chooses and closes; the block's message is preselected.
korvant_ui('queue', {{'dblrow', '#1443', 3}});
[result, index, name] = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 1 && strcmp(name, 'Gear'));
korvant_ui('queue', {{'click', 'Cancel'}});
[result, index] = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 2 && index == 0);

% A disabled or missing control refuses; the refusal is logged and the dialog
% ends as Cancel.
korvant_ui('reset');
korvant_ui('queue', {{'click', 'No such button'}});
result = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 2);
log = korvant_ui('log');
assert(strncmp(log{2}, 'script error: no control', 24), log{2});

% Nothing queued: Cancel at once.
korvant_ui('reset');
result = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
assert(result == 2);

% The M-function fails: a box, and the dialog closes as cancelled.
korvant_ui('reset');
canmsg_fail = {'GetDataFileMessageList'};
result = canmsg_test('selectmessage', canmsg_info(), canmsg_params());
canmsg_fail = {};
assert(result == 2);
log = korvant_ui('log');
assert(strncmp(log{1}, 'box: exclamation', 16) && numel(log) == 2);

% Driving with no window open is refused with an error.
try
  korvant_ui('do', 'click', 'OK');
  error('no error');
catch e
  assert(~isempty(strfind(e.message, 'no window is open')), e.message);
end
disp('test_selection passed');
