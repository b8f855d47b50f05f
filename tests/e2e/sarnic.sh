# Sourced by the sarnic scenarios: Octave with the sarnic MEX file talking to
# simulated boards.
#   sarnic_setup SCENARIO [PROGRAM...]
#       sets build, checks octave-cli, the MEX file and the named programs of
#       the build's bin folder, makes the work folder $work in /tmp with the
#       board directory and registry (at exit the boards started below are
#       ended and the folder removed), sets `preload` for a MEX file built
#       with AddressSanitizer and changes into $work
#   sarnic_start BOARD PROGRAM [ARG...]
#       starts the build's PROGRAM in the background, its output in
#       $work/BOARD.log; at exit the stop word of BOARD's control block ends it
#   sarnic_wait SCENARIO FILE...
#       waits until the files (below the board directory) are there
#   sarnic_preload
#       sets `preload` (as sarnic_setup does), for a scenario of its own set-up
#   sarnic_octave SCENARIO CODE
#       runs CODE in octave-cli with the MEX file and the Octave test helpers
#       on its path in the current folder, its output on the screen and in
#       $work/out.txt, and fails on an Octave error
source "$(dirname "${BASH_SOURCE[0]}")/require.sh"
sarnic_helpers=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../matlab/interface/tests/octave/helpers" && pwd)

sarnic_setup() {
  local scenario=$1 needed
  shift
  build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
  require_tool "$scenario" octave-cli
  for needed in "$build/lib/sarnic.mex" "${@/#/$build/bin/}"; do
    if [[ ! -f "$needed" ]]; then
      echo "$scenario: $needed was not built" >&2
      exit 1
    fi
  done
  work=$(mktemp -d "/tmp/$scenario.XXXXXX")
  sarnic_pids=()
  sarnic_boards=()
  trap sarnic_cleanup EXIT
  export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry"
  mkdir -p "$KORVANT_BOARDS"
  sarnic_preload
  cd "$work"
}

# A MEX file built with AddressSanitizer needs the sanitizer's runtime loaded
# first, in Octave only.
sarnic_preload() {
  preload=()
  local asan
  asan=$(ldd "$build/lib/sarnic.mex" | awk '/libasan/ {print $3}')
  if [[ -n "$asan" ]]; then
    preload=(env LD_PRELOAD="$asan" ASAN_OPTIONS="detect_leaks=0")
  fi
}

sarnic_cleanup() {
  local board pid
  # The control block's stop word ends each board run.
  for board in "${sarnic_boards[@]}"; do
    [[ -f "$KORVANT_BOARDS/$board/control" ]] &&
      printf '\0\0\0\1' | dd of="$KORVANT_BOARDS/$board/control" bs=1 seek=20 conv=notrunc status=none || true
  done
  for pid in "${sarnic_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

sarnic_start() {
  local board=$1 program=$2
  shift 2
  "$build/bin/$program" "$@" > "$work/$board.log" 2>&1 &
  sarnic_pids+=($!)
  sarnic_boards+=("$board")
}

sarnic_wait() {
  local scenario=$1 file missing
  shift
  for _ in $(seq 1 1500); do
    missing=
    for file in "$@"; do
      [[ -f "$KORVANT_BOARDS/$file" ]] || { missing=$file; break; }
    done
    [[ -z "$missing" ]] && return 0
    sleep 0.02
  done
  echo "$scenario: the boards did not come up within 30 s: no $KORVANT_BOARDS/$missing" >&2
  exit 1
}

sarnic_octave() {
  "${preload[@]}" octave-cli --norc --no-history --no-window-system --eval "
addpath('$build/lib'); addpath('$sarnic_helpers');
$2" 2>&1 | tee "$work/out.txt"
  no_octave_errors "$1" "$work/out.txt"
}
