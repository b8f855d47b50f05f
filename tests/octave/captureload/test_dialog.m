% The capture-load dialog Quillfen driven through korvant_ui, with a
% ZuCaptureLoad that records its inputs (helpers/ZuCaptureLoad.m).
1;
global zu_inputs zu_answer

function s = state_of(log, what)
  % The recorded state line of a control, as a struct of its "name: value" parts.
  prefix = ['state ' what ': '];
  k = find(strncmp(log, prefix, numel(prefix)), 1, 'last');
  assert(~isempty(k), ['no state recorded for ' what]);
  s = struct();
  s.menu = {};
  for part = strsplit(log{k}(numel(prefix) + 1:end), ';')
    p = part{1};
    c = strfind(p, ': ');
    if isempty(c)
      continue;
    end
    key = strrep(p(1:c(1) - 1), ' ', '_');
    value = p(c(1) + 2:end);
    if strcmp(key, 'menu')
      s.menu{end + 1} = value;
    else
      s.(key) = value;
    end
  end
end

function out = run_dialog(varargin)
  % Queues the scripts given and runs Quillfen; returns what it printed.
  korvant_ui('reset');
  for k = 1:numel(varargin)
    korvant_ui('queue', varargin{k});
  end
  out = evalc('Quillfen();');
end

zu_answer = {''};

% The initial state: both file fields empty, Remove, Model Root checked,
% depth 1, with complete path, automatic renaming, icons, system menu.
zu_inputs = [];
run_dialog({{'record', '2004'}, {'record', '2006'}, {'record', '2002'}, {'record', '2003'}, ...
            {'record', '2010'}, {'record', '2011'}, {'record', '2008'}, {'record', '2009'}, ...
            {'record', '2012'}, {'record'}, {'click', 'Cancel'}});
log = korvant_ui('log');
assert(isempty(zu_inputs), 'Cancel called ZuCaptureLoad');
assert(strcmp(log{1}, 'modal: Korvant Capture Load'));
assert(isempty(state_of(log, '2004').text));
assert(isempty(state_of(log, '2006').text));
assert(strcmp(state_of(log, '2002').checked, '1') && strcmp(state_of(log, '2003').checked, '0'));
assert(strcmp(state_of(log, '2010').checked, '1'));
assert(strcmp(state_of(log, '2011').text, '1'));
assert(strcmp(state_of(log, '2008').checked, '1') && strcmp(state_of(log, '2009').checked, '0'));
assert(strcmp(state_of(log, '2012').checked, '1'));
w = state_of(log, 'window');
assert(strcmp(w.big_icon, '2002') && strcmp(w.small_icon, '2002'));
assert(strcmp(w.menu{end - 1}, '-') && strcmp(w.menu{end}, '16 Info about Korvant Capture Load'));

% The file dialogs: kind, filter, extension, initial name, flags; a chosen
% path goes into its field, Cancel leaves it.
zu_inputs = [];
run_dialog({{'file', '/data/run 1.mat'}, {'click', '#2005'}, {'filecancel'}, {'click', '#2007'}, ...
            {'record', '2006'}, {'file', '/out/x.mat'}, {'click', '#2007'}, {'click', 'OK'}});
log = korvant_ui('log');
assert(any(strcmp(log, ['file dialog: open filter=Korvant Capture Files (*.mat)|*.mat|' ...
                        'All Files (*.*)|*.*|| ext=MAT name=*.MAT flags=0x6'])));
assert(any(strcmp(log, ['file dialog: save filter=MATLAB data Files (*.mat)|*.mat|' ...
                        'All Files (*.*)|*.*|| ext=MAT name=*.MAT flags=0x6'])));
assert(any(strcmp(log, 'file dialog ended: Cancel')));
assert(isempty(state_of(log, '2006').text));
assert(isequal(zu_inputs, {'/data/run 1.mat', '/out/x.mat', 1, 0, 1, 1, 1}));
% Options chosen before a file is browsed for stay as the user chose them,
% and reach the conversion; a depth that does not validate gets the range
% prompt, stays in its control for the user to correct, and the chosen path
% shows all the same.
for button = {'#2005', '#2007'}
  zu_inputs = [];
  run_dialog({{'click', 'Replace with _'}, {'type', '2011', '4'}, ...
              {'click', 'Automatic renaming of variables'}, {'file', '/data/a.mat'}, ...
              {'click', button{1}}, {'record', '2003'}, {'record', '2011'}, {'record', '2012'}, ...
              {'click', 'OK'}});
  log = korvant_ui('log');
  assert(strcmp(state_of(log, '2003').checked, '1'), button{1});
  assert(strcmp(state_of(log, '2011').text, '4'), button{1});
  assert(strcmp(state_of(log, '2012').checked, '0'), button{1});
  assert(isequal(zu_inputs(3:6), {0, 1, 4, 1}), button{1});
  assert(any(strcmp(zu_inputs(1:2), '/data/a.mat')), button{1});
  run_dialog({{'type', '2011', '12'}, {'click', 'Automatic renaming of variables'}, ...
              {'file', '/data/b.mat'}, {'click', button{1}}, {'record', '2004'}, {'record', '2006'}, ...
              {'record', '2011'}, {'record', '2012'}, {'click', 'Cancel'}});
  log = korvant_ui('log');
  assert(any(strcmp(log, 'box: exclamation Quillfen: Please enter a positive integer between 0 and 9.')));
  assert(strcmp(state_of(log, '2011').text, '12'), button{1});
  assert(strcmp(state_of(log, '2012').checked, '0'), button{1});
  assert(any(strcmp({state_of(log, '2004').text, state_of(log, '2006').text}, '/data/b.mat')), button{1});
end
assert(all(cellfun(@(v) isa(v, 'double') && isequal(size(v), [1 1]), zu_inputs(3:7))));

% Without path greys out Model Root and the depth; their values still pass as
% they stand, and the seventh input stays the constant 1: the path mode is
% not passed.
run_dialog({{'click', 'Replace with _'}, {'click', 'Remove ''Model Root'' entry'}, ...
            {'type', '2011', '4'}, {'click', 'Without path'}, {'record', '2010'}, ...
            {'record', '2011'}, {'click', 'Automatic renaming of variables'}, {'click', 'OK'}});
log = korvant_ui('log');
assert(strcmp(state_of(log, '2010').enabled, '0') && strcmp(state_of(log, '2011').enabled, '0'));
assert(isequal(zu_inputs(3:7), {0, 1, 4, 0, 1}));
run_dialog({{'click', 'Without path'}, {'click', 'With complete path'}, {'record', '2010'}, ...
            {'record', '2011'}, {'click', 'OK'}});
log = korvant_ui('log');
assert(strcmp(state_of(log, '2010').enabled, '1') && strcmp(state_of(log, '2011').enabled, '1'));
% A disabled control refuses the user.
run_dialog({{'click', 'Without path'}, {'type', '2011', '3'}});
log = korvant_ui('log');
assert(any(strncmp(log, 'script error: cannot type into EDIT 2011', 40)));

% Depth 10: the range prompt, and the dialog stays open; a letter is refused.
zu_inputs = [];
run_dialog({{'type', '2011', '10'}, {'click', 'OK'}, {'record'}, {'type', '2011', 'a3'}, ...
            {'record', '2011'}, {'click', 'OK'}});
log = korvant_ui('log');
assert(any(strcmp(log, 'box: exclamation Quillfen: Please enter a positive integer between 0 and 9.')));
assert(strcmp(state_of(log, 'window').visible, '1'));
assert(strcmp(state_of(log, '2011').text, '3'));
assert(any(strncmp(log, 'refused: EDIT 2011', 18)));
assert(isequal(zu_inputs{5}, 3));

% Typing stops at 256 characters; a 257-character path from the file
% dialog gets the length prompt.
zu_inputs = [];
long = ['/' repmat('b', 1, 256)];
run_dialog({{'type', '2004', repmat('a', 1, 300)}, {'record', '2004'}, {'file', long}, ...
            {'click', '#2005'}, {'click', 'OK'}, {'record'}, {'click', 'Cancel'}});
log = korvant_ui('log');
assert(numel(state_of(log, '2004').text) == 256);
assert(any(strcmp(log, 'box: exclamation Quillfen: Please enter no more than 256 characters.')));
assert(isempty(zu_inputs));

% Menu entry 16 opens the about box; the minimised dialog paints its icon.
run_dialog({{'sysmenu', 16}, {'minimize'}, {'record'}, {'click', 'Cancel'}}, {{'click', 'OK'}});
log = korvant_ui('log');
assert(any(strcmp(log, 'modal: Info about Korvant Capture Load')));
assert(any(strcmp(log, 'modal ended: Info about Korvant Capture Load: 1')));
w = state_of(log, 'window');
assert(strcmp(w.iconic, '1') && strcmp(w.painted_icon, '2002 at 198 183'), w.painted_icon);
assert(strcmp(w.drag_icon, '2002') && strcmp(w.icon_erases, '1'));

% What ZuCaptureLoad returns is printed as data.
cases = {{''}, sprintf('Success\n\n'); {'%d %s'}, sprintf('%%d %%s\n\n'); {5}, ''; {}, ''};
for k = 1:size(cases, 1)
  zu_answer = cases{k, 1};
  out = run_dialog({{'click', 'OK'}});
  assert(strcmp(out, cases{k, 2}), sprintf('case %d printed "%s"', k, out));
end

% An error of ZuCaptureLoad reaches Octave after the dialog has closed.
zu_answer = 'error';
try
  run_dialog({{'click', 'OK'}});
  error('no error');
catch e
  assert(~isempty(strfind(e.message, 'conversion failed on request')), e.message);
end
assert(isempty(korvant_ui('windows')));

% Cancel, the close box and nothing queued call nothing.
zu_answer = {''};
for script = {{{'click', 'Cancel'}}, {{'close'}}, {}}
  zu_inputs = [];
  korvant_ui('reset');
  if ~isempty(script{1})
    korvant_ui('queue', script{1});
  end
  out = evalc('Quillfen(1, ''ignored'')');
  assert(isempty(zu_inputs) && isempty(out));
end
disp('test_dialog passed');
