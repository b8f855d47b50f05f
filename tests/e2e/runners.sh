# Sourced by the scenarios that start boards: a work folder in /tmp with the
# board directory in it, and the board runners started in the background,
# all ended and removed when the scenario exits however it exits.
#   runners_work PREFIX        sets work and KORVANT_BOARDS, arms the cleanup
#   runners+=($!)              after starting a runner in the background
runners=()
runners_cleanup() {
  local r
  for r in "${runners[@]}"; do
    if kill -0 "$r" 2>/dev/null; then
      kill "$r" 2>/dev/null || true
      wait "$r" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}

runners_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  trap runners_cleanup EXIT
  export KORVANT_BOARDS="$work/boards"
}
