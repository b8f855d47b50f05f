#!/usr/bin/env bash
# Every command block of the README, run as a user would from the repository
# root, in order in one shell (with this build's folder in place of
# build/release), in a registry and board directory of their own. A command
# that fails fails the scenario, and so does a block that leaves its scratch
# folder behind.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
source "$(dirname "$0")/../require.sh"
require_tool 01-readme octave-cli
work=$(mktemp -d /tmp/readme_demo.XXXXXX)
cleanup() {
  pkill -P $$ 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry"
unset KORVANT_MODULE_PATH KORVANT_FABLOR_LOG
# The README's scratch folder (mktemp -d) goes where this scenario can see it.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# Every sh block of the README, in order.
awk '/^```sh$/ { inblock = 1; blocks++; print "# block " blocks; next }
     inblock && /^```$/ { inblock = 0; next } inblock { print }' "$top/README.md" > "$work/lines.sh"
blocks=$(grep -c '^# block ' "$work/lines.sh" || true)
[[ $blocks -ge 2 ]] || { echo "01-readme: no command blocks in README.md" >&2; exit 1; }
sed -i "s#\$top/build/release#$build#g" "$work/lines.sh"

(cd "$top" && bash -euo pipefail "$work/lines.sh") 2>&1 | tee "$work/out.txt"
no_octave_errors 01-readme "$work/out.txt"
expect() { grep -qF -- "$1" "$work/out.txt" || { echo "01-readme: expected: $1" >&2; exit 1; }; }
expect "info 0/1: alvor_test_fwprg started."
expect "reset by the host; stopped"
expect "update done"
expect "link 3: serial 5002 CPU 1 link 2 [signal]"
expect "1.5000  -2.2500   3.0000   4.0000"
expect "played: 250 frames in"
expect "loaded Orbane.Component"
expect "message 291 (0x123) STATUS_MSG: 7 bytes"
expect "mat: 3 of 3 traces came back unchanged"
expect "product: "
if [[ -n $(ls -A "$TMPDIR") ]]; then
  echo "01-readme: the README's blocks left $(ls -A "$TMPDIR") in the scratch folder's place" >&2
  exit 1
fi
echo "01-readme: all $blocks command blocks of the README ran"
