function vars = sg_network_vars(names)
  % The descriptors of the multiprocessor test program's variables
  % Network/<name> for each name, on processor cpu1, then cpu2, then cpu3.
  vars = {};
  for k = 1:3
    cpu = sprintf('cpu%d', k);
    for n = 1:numel(names)
      vars{end + 1} = sarnic('gettrcvar', ['Network/' names{n}], 'cpu', cpu);
    end
  end
  vars = [vars{:}];
end
