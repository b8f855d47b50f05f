function sg_check_processor(time, ticks, i32, what)
  % The known trajectories of one processor of the multiprocessor test
  % program: its sample task ran once per record (consecutive ticks), and
  % mp_i32 follows mp_time as the program computes it.
  if isempty(time)
    error('%s: no samples', what);
  end
  if any(diff(ticks(:)) ~= 1)
    error('%s: samples are not consecutive: ticks %s', what, mat2str(ticks(:)'));
  end
  if any(i32(:) ~= floor(time(:) * 1000) - 500000)
    error('%s: mp_i32 does not follow mp_time', what);
  end
end
