% Variable descriptors: reading one element, writing elements and applying
% property/value pairs (no board selected: generic types take the IEEE forms).
d = struct('name', 'x', 'cpu', '', 'type', 'FLOAT32', 'addr', 4096, 'offset', 2, 'length', 3);
[code, addr, offset, len, name, cpu] = sarnic_vardesc_test('parse', d, 0);
expect_equal([code addr offset len], [2 4096 2 3], 'parsed numbers');
expect_equal({name, cpu}, {'x', ''}, 'parsed texts');

d2 = d; d2.type = 'float64ptr'; d2.length = -0.5; d2.addr = 2^32 - 1;
[code, addr, offset, len] = sarnic_vardesc_test('parse', d2, 0);
expect_equal([code addr len], [5 2^32-1 0], 'pointer double, top address, length truncated');
d2.addr = 2^32 + 8;
[code, addr] = sarnic_vardesc_test('parse', d2, 0);
expect_equal(addr, 8, 'address cut to 32 bits');

expect_error(@() sarnic_vardesc_test('parse', rmfield(d, 'cpu'), 0), ...
  sprintf('  Sarnic   23 > Error while accessing the field ''cpu''.\n                  ''cpu'' field missing ! '));
bad = {'addr', -0.5; 'offset', -1; 'length', []; 'length', 'x'; 'type', 'float'; 'type', 7; 'name', 3; ...
       'type', repmat('a', 1, 40)};
for k = 1:rows(bad)
  b = d; b.(bad{k, 1}) = bad{k, 2};
  expect_error(@() sarnic_vardesc_test('parse', b, 0), sprintf('  Sarnic   29 > Bad value for property: ''%s'' ', bad{k, 1}));
end
expect_error(@() sarnic_vardesc_test('parse', 5, 0), '  Sarnic    7 > Variable descriptor expected.');

% Filling: the type by its board-row name, big addresses as positive doubles.
s = sarnic_vardesc_test('fill', 2, 1, 2^31 + 4, 18, 1, 10, 1, 'speed', 'cpu1', 1);
expect_equal(s(2).addr, 2^31 + 4, 'address above 0x80000000');
expect_equal({s(2).type, s(2).alignment, s(2).name, s(2).cpu, s(2).accessible}, ...
             {'UInt32', 'column-wise', 'speed', 'cpu1', 1}, 'filled element');
s = sarnic_vardesc_test('fill', 1, 0, 16, 8, 0, 1, 7, 'c', '');
expect_equal({s.type, s.alignment}, {'Int8', ''}, 'seven fields, no alignment');
expect_equal(isfield(s, 'accessible'), false, 'seven fields only');
expect_error(@() sarnic_vardesc_test('fill', 1, 0, 16, 22, 0, 1, 0, 'c', ''), ...
             'Sarnic > Variable with unknown data type detected.');

% Properties: any case in, display names out, relative offsets add up.
a = struct('name', {'a', 'b'}, 'cpu', '', 'type', 'Int8', 'addr', 0, 'offset', {1, []}, 'length', 1, 'alignment', '');
a = sarnic_vardesc_test('set', a, 'TYPE', 'FLOAT32PTR', 'Alignment', 'Row-Wise', 'relativeoffset', 2, 'RelativeOffset', 3, 'name');
expect_equal({a.type}, {'Float32Ptr', 'Float32Ptr'}, 'display type');
expect_equal({a.alignment}, {'row-wise', 'row-wise'}, 'lower-case alignment');
expect_equal([a.offset], [6 5], 'relative offsets');
expect_error(@() sarnic_vardesc_test('set', a, 'colour', 1), '  Sarnic   28 > Invalid property: ''colour'' ');
expect_error(@() sarnic_vardesc_test('set', a, 'addr', 1.5), '  Sarnic   29 > Bad value for property: ''addr'' ');
expect_error(@() sarnic_vardesc_test('set', a, 5, 1), '  Sarnic   14 >');
expect_error(@() sarnic_vardesc_test('set', rmfield(a, 'alignment'), 'alignment', 'row-wise'), ...
             '''alignment'' field missing');
disp('test_vardesc passed');
