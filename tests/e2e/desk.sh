# Sourced by the scenarios that run the component in the headless desk:
#   desk_scenario NAME
# sets build, desk and lib, checks that the desk, the component, its error
# texts and the file data point are built, makes the scenario's folder $work
# (removed on exit) with its own registry, and defines fail and expect.
desk_scenario() {
  scenario=$1
  build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
  desk="$build/bin/korvant_hostdesk"
  lib="$build/lib"
  local f
  for f in "$desk" "$lib/libOrbane.so" "$lib/libTrelmist.so" "$lib/libKesrana.so"; do
    [[ -e "$f" ]] || { echo "$scenario: $f is missing; build first" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export KORVANT_REGISTRY="$work/registry"
  unset KORVANT_ROOT KORVANT_FABLOR_LOG
}

fail() { echo "$scenario: $*" >&2; exit 1; }
expect() { grep -qF -- "$2" <<<"$1" || fail "expected a line with: $2"; }
