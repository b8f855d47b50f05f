# Sourced by the sarnic scenarios on the simulated three-board network:
#   sarnic_network_setup SCENARIO
# does what sarnic_setup (sarnic.sh) does with the programs of the network
# and exports what the Octave network helpers read.
#   sarnic_network_octave SCENARIO CODE
# runs CODE in Octave (as sarnic_octave does) on the started network with
# the multiprocessor system sys.sdf open on alvor1, after printing its
# services and current service group; the network ends however CODE ends.
source "$(dirname "${BASH_SOURCE[0]}")/sarnic.sh"
sarnic_network_setup() {
  sarnic_setup "$1" boardrunner boardview alvor_mp_fwprg
  export SARNIC_TEST_WORK="$work" SARNIC_BOARDRUNNER="$build/bin/boardrunner" \
         SARNIC_BOARDVIEW="$build/bin/boardview"
}

sarnic_network_octave() {
  sarnic_octave "$1" "
net = sg_network_start();
unwind_protect
  sarnic('selectboard', 'alvor1');
  sarnic('multiprocessing', 'sys.sdf');
  for s = sarnic('showservices')'
    printf('service %s: %s\n', s.serviceName, strjoin(arrayfun(@(c) sprintf('%s #%d %g s', c.cpuName, ...
           c.serviceNumber, c.stepSize), s.cpuList', 'UniformOutput', false), ', '));
  end
  printf('current group: %s\n', sarnic('get').ServiceGroup);
$2
unwind_protect_cleanup
  sg_network_stop(net);
end_unwind_protect"
}
