% The dialog information struct of a CAN block served by canmsg_blockfcn.
function info = canmsg_info()
  info.common = struct('namDialog', 'CAN block', 'mFcnName', 'canmsg_blockfcn');
  info.simulink = struct('hBlock', 42.5);
end
