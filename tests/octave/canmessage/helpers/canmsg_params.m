% A complete CAN block parameter struct, in the field order the dialog
% writes, for the data file alpha.dbc and the message EngineData (100).
function p = canmsg_params(signals)
  if nargin < 1
    signals = {'Speed', 'Torque'};
  end
  p.DataFileSupport = struct('DataFileSelectedMaster', 1, 'DataFileSelectedLocal', 1, ...
                             'DataFileName', 'alpha.dbc|beta.dbc|', 'SelectedFile', 'alpha.dbc');
  p.general = struct('BoardType', 102, 'BoardNo', 1, 'ControllerNo', 2, ...
                     'GroupId', struct('Group', 'CAN', 'No', 2));
  m.MsgOnBlocknameSelected = 1;
  m.MsgName = 'EngineData';
  m.MsgIdFormat = 0;
  m.MsgId = 100;
  m.MsgLength = 8;
  m.NumSignals = numel(signals);
  m.SampleTime = 0.01;
  m.MsgIdNumFormat = 1;
  m.MsgComment = {'first comment'};
  m.Signal = canmsg_signals(signals);
  p.Message = m;
  o.StatusSelected = 1;
  o.TimeSelected = 0;
  o.DeltaTimeSelected = 1;
  o.DelayTimeSelected = 0;
  o.SignalOnPortnameSelected = 1;
  o.InitialMsg = struct('Selected', 1, 'Byte0_7', '0102');
  o.TerminationMsg = struct('Selected', 0, 'Byte0_7', blanks(0));
  o.EncodeSetUnusedBitsToOne = 0;
  o.EnablePortSelected = 1;
  o.UserCoding = struct('Selected', 0, 'FcnName', 'enc', 'InportSelected', 1, ...
                        'InportWidth', 4, 'OutportSelected', 0, 'OutportWidth', 64);
  o.TriggerPort = struct('Selected', 1, 'TriggerType', 3);
  p.Options = o;
end
