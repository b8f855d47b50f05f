% Variables of a board program running on the board simulator: found through
% its map and TRC files, by name, pattern and block path, and read and
% written with type conversion on both processor-board roads.
exe = getenv('SARNIC_TEST_BOARD');
if isempty(exe)
  error('test_variables needs sarnic_test_board (SARNIC_TEST_BOARD)');
end
boards = getenv('KORVANT_BOARDS');
sim_boards_start({'alvor1'});
unwind_protect
  sarnic('selectboard', 'alvor1');

  % Every data type through the TRC file: read, write, read back, on the
  % command-server road and on the direct road.
  cases = {
    'Types/tv_f64', 'FloatIeee64', [1.5 -2.25 3 4],        [0.25 -8 1e300 -0];
    'Types/tv_f32', 'FloatIeee32', [0.5 -1 2],             [1.25 -0.5 65536];
    'Types/tv_i32', 'Int32',       [-7 8 2147483647],      [-2147483648 0 123456];
    'Types/tv_u32', 'UInt32',      [4000000000 1],         [4294967295 0];
    'Types/tv_i16', 'Int16',       [-300 2 3],             [-32768 32767 -1];
    'Types/tv_u16', 'UInt16',      [65535 7],              [0 40000];
    'Types/tv_i8',  'Int8',        [-1 2 -128 127 5],      [-5 6 -7 8 -9];
    'Types/tv_u8',  'UInt8',       [255 1 2],              [200 100 3];
    'Types/tv_dsp', 'FloatDSP32',  [2 1],                  [0.5 -4];
  };
  for k = 1:rows(cases)
    d = sarnic('gettrcvar', cases{k, 1});
    expect_equal(d.type, cases{k, 2}, [cases{k, 1} ' type']);
    expect_equal(d.length, numel(cases{k, 3}), [cases{k, 1} ' length']);
    expect_equal(sarnic('read', d), cases{k, 3}, [cases{k, 1} ' read']);
    expect_equal(sarnic('readdirect', d), cases{k, 3}, [cases{k, 1} ' readdirect']);
    sarnic('write', d, 'Data', cases{k, 4});
    expect_equal(sarnic('readdirect', d), cases{k, 4}, [cases{k, 1} ' written']);
    sarnic('writedirect', d, 'DATA', cases{k, 3});
    expect_equal(sarnic('read', d), cases{k, 3}, [cases{k, 1} ' written directly']);
  end

  % The same variables through the map file, typed by property pairs.
  d = sarnic('getmapvar', {'tv_i16'; 'tv_u8'}, 'type', 'INT16', 'length', 2);
  expect_equal(size(d), [2 1], 'two map descriptors');
  d(2).type = 'UInt8';
  r = sarnic('read', d);
  expect_equal(r, {[-300 2]; [255 1]}, 'map look-ups read');
  [a, b] = sarnic('read', d);
  expect_equal({a, b}, {[-300 2], [255 1]}, 'one row per output');
  v = sarnic('getvaraddr', 'tv_f64');
  expect_equal({v.type, v.length, v.accessible}, {'FloatIeee64', 1, 1}, 'getvaraddr descriptor');
  expect_equal(sarnic('read', v), 1.5, 'getvaraddr read');
  p = sarnic('getptraddr', 'tv_pf64');
  expect_equal(p.type, 'FloatIeee64Ptr', 'getptraddr type');
  p.length = 4;
  expect_equal(sarnic('read', p), [1.5 -2.25 3 4], 'read through a pointer');

  % Large reads fill an array that the host made; it is a value like any
  % other (a copy kept before the next read does not change).
  big = sarnic('getptraddr', 'tv_big_ptr');
  for n = [10000 70000 200000]
    big.length = n;
    x = sarnic('read', big);
    y = sarnic('readdirect', big);
    expect_equal({class(x), size(x), isreal(x)}, {'double', [1 n], true}, 'large read array');
    expect_equal(isequal(x, y, 0:n-1), true, 'large read values');
    kept = x;
    x = sarnic('read', big);
    x(1) = -1;
    expect_equal(kept(1:3), [0 1 2], 'large read kept copy');
    % Two names of one result: changing one copies it, the other stays.
    shared = x;
    x(2) = -2;
    expect_equal({shared(1:3), x(1:3)}, {[-1 1 2], [-1 -2 2]}, 'large read shared copy');
    pair = sarnic('read', [big; big]);
    expect_equal(isequal(pair{1}, pair{2}, 0:n-1), true, 'two large reads in a cell');
  end
  sarnic('write', setfield(setfield(p, 'offset', 1), 'length', 3), 'Data', [9 9 9]);
  expect_equal(sarnic('readdirect', p), [1.5 9 9 9], 'written through a pointer');
  sarnic('writedirect', p, 'Data', [1.5 -2.25 3 4]);
  expect_error(@() sarnic('getvaraddr', 'no_such_symbol'), ...
    '  Sarnic  125 > Can''t find address of variable ''no_such_symbol''.');

  % Pointers of narrow types through the TRC file.
  pi16 = sarnic('gettrcvar', 'Types/tv_pi16');
  expect_equal(pi16.type, 'Int16Ptr', 'pointer type from the TRC file');
  expect_equal(sarnic('read', setfield(pi16, 'length', 3)), [-300 2 3], 'Int16 through a pointer');
  pi8 = setfield(sarnic('gettrcvar', 'Types/tv_pi8'), 'length', 3);
  expect_equal(sarnic('read', pi8), [-1 2 -128], 'Int8 through a pointer');
  sarnic('write', setfield(pi8, 'offset', 2), 'Data', [-100 100 50]);
  expect_equal(sarnic('read', setfield(pi8, 'length', 5)), [-1 2 -100 100 50], 'Int8 written through a pointer');

  % An odd count of bytes written directly keeps the board's byte after it.
  i8 = sarnic('getmapvar', 'tv_i8', 'type', 'int8', 'length', 6);
  sarnic('writedirect', setfield(i8, 'length', 5), 'Data', [1 2 3 4 5]);
  expect_equal(sarnic('read', i8), [1 2 3 4 5 99], 'spare byte kept');
  sarnic('write', setfield(i8, 'length', 3), 'Data', [-1.9 300 -129]);
  expect_equal(sarnic('read', i8), [-1 44 127 4 5 99], 'packing truncates and keeps 8 bits');

  % Typed commands: the requested type wins, with a warning on a mismatch.
  f = sarnic('gettrcvar', 'Types/tv_f32');
  lastwarn('');
  raw = sarnic('readi', f, 1);
  expect_equal(raw, double(typecast(single(0.5), 'int32')), 'readi gives the raw word');
  [msg] = lastwarn();
  expect_equal(isempty(strfind(msg, 'Attempt to read a(n) Int32 value from a(n) FloatIeee32 variable.')), false, 'mismatch warning');
  lastwarn('');
  expect_equal(sarnic('readieee32', f), [0.5 -1 2], 'readieee32 without warning');
  expect_equal(lastwarn(), '', 'no warning for the matching type');
  sarnic('writeieee32', f, [7 8]);
  expect_equal(sarnic('readf', f, 3), [7 8 2], 'writeieee32 then readf');
  d64 = sarnic('gettrcvar', 'Types/tv_f64');
  sarnic('writed', d64, 42);
  expect_equal(sarnic('readd', d64, 2), [42 -2.25], 'writed and readd');
  u32 = sarnic('gettrcvar', 'Types/tv_u32');
  expect_equal(sarnic('readui', u32), [4000000000 1], 'readui');
  expect_equal(size(sarnic('read', setfield(d64, 'length', 0))), [1 0], 'zero elements');

  % Argument checks of the transfers.
  expect_error(@() sarnic('write', [d64; d64], 'Data', [1 2]), '  Sarnic   29 > Bad value for property: ''Data''');
  expect_error(@() sarnic('write', d64, 'Data', [1 2]), '  Sarnic   27 > Size mismatch between input parameters.');
  expect_error(@() sarnic('write', d64, 'Daten', [1 2 3 4]), '  Sarnic   28 > Invalid property: ''Daten''');
  expect_error(@() sarnic('readi', d64, 0), '  Sarnic   14 > Input argument is of improper type or size.');
  expect_error(@() sarnic('read', 5), '  Sarnic    7 > Variable descriptor expected.');

  % Several names at once, one descriptor per output.
  [x, y, z] = sarnic('gettrcvar', {'Types/tv_i32'; 'T[Types/tv_u16]'; 'Model Root/Sub/Mux/Out2'});
  expect_equal({x.type, y.type, z.alignment}, {'Int32', 'UInt16', 'column-wise'}, 'three outputs');
  failed = '';
  try
    [x2, y2] = sarnic('gettrcvar', {'Types/tv_i32'; 'Types/tv_u16'; 'Types/tv_u8'});
  catch e
    failed = e.message;
  end
  expect_equal(isempty(strfind(failed, '  Sarnic    9 > Number of output arguments must agree')), false, 'two outputs for three names');
  expect_error(@() sarnic('gettrcvar', 'Types/nothing'), ...
    sprintf('  Sarnic  126 > Can''t find variable ''Types/nothing''\n                  in '''));

  % Patterns over the map and over the TRC paths.
  names = sarnic('searchmap', '^tv_model');
  expect_equal(sort(names), {'tv_model_gain'; 'tv_model_mux'; 'tv_model_sum'}, 'searchmap');
  expect_equal(sarnic('searchmap', 'nothing_like_this'), cell(0, 0), 'searchmap finds nothing');
  expect_equal(sarnic('searchtrc', 'Sub/.*/Out'), {'Model Root/Sub/Sum/Out1'; 'Model Root/Sub/Mux/Out2'}, 'searchtrc');
  expect_equal(sarnic('searchtrc', 'tv_u\(8\|16\)$', 'KeepTrcFile', 'on'), {'Types/tv_u16'; 'Types/tv_u8'}, 'alternatives');
  expect_error(@() sarnic('searchtrc', 'tv_\(u'), 'Regular expression does not matches any variable or is illegal !');
  expect_error(@() sarnic('searchmap', 'x', 'KeepMapFile', 'maybe'), '  Sarnic   29 > Bad value for property: ''KeepMapFile''');

  % Block paths of the model.
  g = sarnic('gettrcvar', 'Model Root/Sub/P:Gain.Value(3)');
  expect_equal([g.offset g.length], [2 1], 'third gain element');
  expect_equal(sarnic('read', g), 30, 'gain value');
  expect_equal(sarnic('read', sarnic('getsimaddr', 'Model Root/Sub/B:Sum')), 0.125, 'block output');
  m = sarnic('gettrcvar', 'Model Root/Sub/B:Mux->Out2(2)');
  expect_equal(sarnic('read', m), -2, 'second mux output');

  % A rebuilt map file is read again, not served from the cache.
  sarnic('searchmap', 'tv_', 'KeepMapFile', 'on');
  map = fullfile(boards, 'alvor1', 'sarnic_board.map');
  text = fileread(map);
  fid = fopen(map, 'w'); fputs(fid, [text sprintf('00100000 D tv_added_later\n')]); fclose(fid);
  expect_equal(sarnic('searchmap', 'tv_added_later'), {'tv_added_later'}, 'changed map reloaded');

  % A TRC file with syntax errors: error 134, and the error file annotated.
  work = getenv('SARNIC_TEST_WORK');
  bad = fullfile(work, 'broken.trc');
  fid = fopen(bad, 'w'); fputs(fid, sprintf('a int\nx 31\ny 0x1F\n')); fclose(fid);
  sarnic('loadvarfile', bad);
  expect_error(@() sarnic('gettrcvar', 'a'), '  Sarnic  134 > Error while parsing the TRC file');
  expect_equal(fileread(fullfile(work, 'broken.err')), ...
    sprintf('a int\nx 31\n  ^ syntax error: type expected\ny 0x1F\n'), 'error file');
  fid = fopen(bad, 'w'); fputs(fid, sprintf('group g\n x int\n')); fclose(fid);
  expect_error(@() sarnic('searchtrc', 'x'), '  Sarnic  134 > Error while parsing the TRC file');
  expect_equal(fileread(fullfile(work, 'broken.err')), ...
    sprintf('group g\n x int\n^ syntax error: endgroup missing\n'), 'endgroup missing');
  % Value matrices nested past the parser's bound: error 134, not a crash of Octave.
  for depth = [1900 100000]
    fid = fopen(bad, 'w');
    fputs(fid, ['a int(32)' sprintf('\n{\n value: ') repmat('[', 1, depth) '1 2' repmat(']', 1, depth) sprintf('\n}\n')]);
    fclose(fid);
    expect_error(@() sarnic('gettrcvar', 'a'), '  Sarnic  134 > Error while parsing the TRC file');
    expect_equal(! isempty(strfind(fileread(fullfile(work, 'broken.err')), ...
      [sprintf('\n') repmat(' ', 1, 307) '^ syntax error: Parser stack overflow'])), true, 'stack overflow reported');
  end
unwind_protect_cleanup
  sim_boards_stop({'alvor1'});
end_unwind_protect
disp('test_variables passed');
