# Sourced by the scenarios that start boards: a work folder in /tmp with the
# board directory in it, and the board runners started in the background,
# all ended and removed when the scenario exits however it exits.
#   runners_setup SCENARIO TIMEOUT [FILE...]
#       sets build, checks that boardrunner, boardview and the FILEs are
#       built (a bare name is a program of the build's bin folder, a path is
#       a file in the build folder), does what runners_work does and sets
#       view, boardview waiting at most TIMEOUT seconds
#   runners_work PREFIX        sets work and KORVANT_BOARDS, arms the cleanup
#   runners+=($!)              after starting a runner in the background
#   runner=$!                  the same for a scenario of one runner at a time
#                              (runner="" once it has been waited for)
#   runners_signal=KILL        ends the runners left at exit with SIGKILL
#   runners_generated SCENARIO VAR PATTERN
#       sets VAR to the first file of the build folder whose path matches
#       PATTERN (as find -path takes it), or fails saying none was generated
#   runners_expect_status SCENARIO STATUS OUT COMMAND...
#       runs COMMAND, its output on the screen and in OUT, and fails unless
#       it ends with STATUS
#   runners_serving SCENARIO BOARD
#       fails unless BOARD's heartbeat keeps counting: its program still
#       serves the host
# KEEP_WORK=1 keeps the work folder.
runners=()
runner=
runners_signal=TERM
runners_cleanup() {
  local r
  for r in "${runners[@]}" ${runner:+"$runner"}; do
    if kill -0 "$r" 2>/dev/null; then
      kill -"$runners_signal" "$r" 2>/dev/null || true
      wait "$r" 2>/dev/null || true
    fi
  done
  [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"
}

runners_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  trap runners_cleanup EXIT
  export KORVANT_BOARDS="$work/boards"
}

runners_setup() {
  local scenario=$1 timeout=$2 file
  shift 2
  build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
  for file in boardrunner boardview "$@"; do
    if [[ $file == */* && ! -e "$build/$file" || $file != */* && ! -x "$build/bin/$file" ]]; then
      [[ $file == */* ]] || file="bin/$file"
      echo "$scenario: $build/$file was not built" >&2
      exit 1
    fi
  done
  runners_work "$scenario"
  view="$build/bin/boardview --timeout $timeout"
}

runners_serving() {
  local beat1 beat2
  beat1=$($view "$2" --state | awk '{print $NF}')
  sleep 0.2
  beat2=$($view "$2" --state | awk '{print $NF}')
  (( beat2 > beat1 )) || { echo "$1: $2 stopped serving the host" >&2; exit 1; }
}

runners_generated() {
  local found
  found=$(find "$build" -path "$3" | head -1)
  [[ -f "$found" ]] || { echo "$1: no generated file $3 in $build" >&2; exit 1; }
  printf -v "$2" '%s' "$found"
}

runners_expect_status() {
  local scenario=$1 expected=$2 out=$3 status=0
  shift 3
  "$@" | tee "$out" || status=$?
  (( status == expected )) ||
    { echo "$scenario: $(basename "$1") ended with $status, expected $expected" >&2; exit 1; }
}
