% Empties the test block's records and the UI driver's queues and log.
function canmsg_reset()
  global canmsg_fail canmsg_saved canmsg_calls canmsg_delete
  canmsg_fail = {};
  canmsg_delete = false;
  canmsg_saved = {};
  canmsg_calls = {};
  korvant_ui('reset');
end
