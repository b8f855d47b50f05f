% A 1xn signal struct array with the 13 fields in the block's order.
function s = canmsg_signals(names)
  proto = struct('SgnName', '', 'SgnStartBit', 0, 'SgnLength', 8, 'SgnType', 0, ...
                 'ModeValue', -1, 'DataType', 0, 'ByteLayout', 1, 'Factor', 0.5, ...
                 'Offset', -10, 'SgnComment', {{'a signal'}}, 'SgnUnit', 'km/h', ...
                 'Min', -10, 'Max', 117.5);
  s = proto(1, []);
  for k = 1:numel(names)
    s(1, k) = proto;
    s(1, k).SgnName = names{k};
    s(1, k).SgnStartBit = 8 * (k - 1);
  end
end
