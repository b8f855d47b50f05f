#!/usr/bin/env bash
# Every program of the build and every Python tool answers --help with its usage on stdout
# and exit 0, and refuses an unknown option by name with exit 2, writing nothing.
#
# Each runs in an empty folder of its own with a board directory and registry of the
# scenario's own, under a time limit: a program that took --help for something else (a
# board name, a folder, a file) would start work, leave files there or time out.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d /tmp/help_demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry"
unset KORVANT_MODULE_PATH KORVANT_FABLOR_LOG

programs=()
for program in "$build"/bin/*; do
  [[ -f "$program" && -x "$program" ]] && programs+=("$program")
done
[[ ${#programs[@]} -gt 0 ]] || { echo "02-help: no programs in $build/bin" >&2; exit 1; }
for tool in tools/flashdecode/flashdecode.py tools/flrecdecode/flrecdecode.py; do
  programs+=("$top/$tool")
done

failures=0
fail() {
  echo "02-help: $*" >&2
  failures=$((failures + 1))
}

# run NAME PROGRAM ARG: runs it in a fresh empty folder; sets status, out and err.
run() {
  local dir="$work/run"
  rm -rf "$dir" "$KORVANT_BOARDS" && mkdir -p "$dir" "$KORVANT_BOARDS"
  status=0
  if [[ $2 == *.py ]]; then
    (cd "$dir" && timeout 20 /usr/bin/python3 "$2" "$3" > "$work/out" 2> "$work/err") || status=$?
  else
    (cd "$dir" && timeout 20 "$2" "$3" > "$work/out" 2> "$work/err") || status=$?
  fi
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  local left
  left=$(find "$dir" "$KORVANT_BOARDS" -mindepth 1 -maxdepth 1 -printf '%f ')
  [[ -z $left ]] || fail "$1 $3 left files: $left"
}

for program in "${programs[@]}"; do
  name=$(basename "$program")
  run "$name" "$program" --help
  if [[ $status -ne 0 ]]; then
    fail "$name --help exits $status: $(head -c 300 <<< "$err")"
  elif ! grep -q '^usage:' <<< "$out"; then
    fail "$name --help prints no usage line on stdout"
  fi
  usage=$(awk '/^usage:/ { u = $0; if (u == "usage:") { getline; u = u $0 }; print u; exit }' \
    <<< "$out" | tr -s ' ' | cut -c 1-100)
  run "$name" "$program" --no-such-option
  if [[ $status -ne 2 ]]; then
    fail "$name --no-such-option exits $status, not 2"
  elif ! grep -qF "unknown option --no-such-option" <<< "$err"; then
    fail "$name --no-such-option does not name the option: $(head -c 300 <<< "$err")"
  elif ! grep -q 'usage:' <<< "$err"; then
    fail "$name --no-such-option shows no usage"
  fi
  echo "$name: $usage"
done

if [[ $failures -gt 0 ]]; then
  echo "02-help: $failures failures among ${#programs[@]} programs" >&2
  exit 1
fi
echo "02-help: ${#programs[@]} programs answer --help and refuse an unknown option"
