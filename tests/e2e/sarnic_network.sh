# Sourced by the sarnic scenarios on the simulated three-board network:
#   sarnic_network_setup SCENARIO
# checks the tools and build outputs they need, makes a work folder (removed
# at exit) with the board directory and registry, exports what the Octave
# helpers read, sets `preload` for a MEX file built with AddressSanitizer and
# changes into the work folder.
source "$(dirname "${BASH_SOURCE[0]}")/require.sh"
sarnic_network_setup() {
  local scenario=$1 needed
  require_tool "$scenario" octave-cli
  for needed in "$build/lib/sarnic.mex" "$build/bin/boardrunner" "$build/bin/boardview" \
                "$build/bin/alvor_mp_fwprg"; do
    if [[ ! -f "$needed" ]]; then
      echo "$scenario: $needed was not built" >&2
      exit 1
    fi
  done
  work=$(mktemp -d "/tmp/$scenario.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry" SARNIC_TEST_WORK="$work"
  export SARNIC_BOARDRUNNER="$build/bin/boardrunner" SARNIC_BOARDVIEW="$build/bin/boardview"
  mkdir -p "$KORVANT_BOARDS"
  preload=()
  local asan
  asan=$(ldd "$build/lib/sarnic.mex" | awk '/libasan/ {print $3}')
  if [[ -n "$asan" ]]; then
    preload=(env LD_PRELOAD="$asan" ASAN_OPTIONS="detect_leaks=0")
  fi
  cd "$work"
}
