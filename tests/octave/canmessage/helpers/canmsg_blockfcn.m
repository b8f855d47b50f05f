% The CAN message block's M-function as the dialog's tests need it: answers
% the five commands from a fixture of two data files and three controllers,
% records every "SetBlockParameters" struct and fails on request.
%   global canmsg_fail   % commands that raise an error
%   global canmsg_saved  % structs handed to SetBlockParameters
%   global canmsg_calls  % every command, in order
%   global canmsg_delete % true: "SetBlockParameters" closes the block's
%                        % dialog with Brasque('DeleteDialog', hBlock)
function varargout = canmsg_blockfcn(command, hBlock, varargin)
  global canmsg_fail canmsg_saved canmsg_calls canmsg_delete
  canmsg_calls{end+1} = command;
  if any(strcmp(canmsg_fail, command))
    error('canmsg_blockfcn: %s failed on request', command);
  end
  switch command
    case 'GetDataFileMessageList'
      msgs = canmsg_datafile(varargin{2});
      if isempty(msgs)
        varargout = {struct('NumMsg', 0, 'Message', struct()), 1};
      else
        varargout = {struct('NumMsg', numel(msgs), 'Message', msgs), 0};
      end
    case 'GetDataFileMessageData'
      name = varargin{1};
      params = varargin{2};
      msgs = canmsg_datafile(varargin{4});
      k = find(strcmp({msgs.MsgName}, name), 1);
      if isempty(k)
        varargout = {params, 1};
        return;
      end
      params.Message.MsgName = msgs(k).MsgName;
      params.Message.MsgId = msgs(k).MsgId;
      params.Message.MsgLength = msgs(k).MsgLength;
      params.Message.NumSignals = 1;
      params.Message.Signal = canmsg_signals({'Loaded'});
      params.Message.Signal(1).Factor = 2^-16;
      varargout = {params, 0};
    case 'GetControllerList'
      for k = 1:3
        c(k).general = struct('BoardType', 100 + k, 'BoardNo', k, 'ControllerNo', 1, ...
                              'GroupId', struct('Group', 'CAN', 'No', k));
        c(k).DataFileSupport = struct('DataFileSelectedMaster', 1, ...
                                      'DataFileName', 'alpha.dbc|beta.dbc|');
      end
      titles = struct('BoardType', 'Board type', 'BoardNo', 'Board', ...
                      'ControllerNo', 'Controller', 'GroupId', 'Group');
      varargout = {c, titles, 1, 'Select the CAN controller'};
    case 'SetBlockParameters'
      canmsg_saved{end+1} = varargin{1};
      if ~isempty(canmsg_delete) && canmsg_delete
        Brasque('DeleteDialog', hBlock);
      end
      varargout = {0};
    case 'OpenOnlineHelp'
      varargout = {0};
    otherwise
      error('canmsg_blockfcn: unknown command %s', command);
  end
end

function msgs = canmsg_datafile(file)
  switch file
    case 'alpha.dbc'
      ids = [100 12 120 496 2 26];
      names = {'EngineData', 'Brake', 'brakeRear', 'Gear', 'Speed', 'Clutch'};
    case 'beta.dbc'
      ids = 7;
      names = {'Door'};
    otherwise
      msgs = [];
      return;
  end
  for k = 1:numel(ids)
    msgs(k).MsgId = ids(k);
    msgs(k).MsgName = names{k};
    msgs(k).MsgLength = 8;
    msgs(k).NumSignals = k;
    msgs(k).MsgComment = {sprintf('comment %d', k)};
  end
end
