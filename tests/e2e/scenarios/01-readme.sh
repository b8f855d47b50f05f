#!/usr/bin/env bash
# The README's "Trying it out" lines, run as a user would from the repository
# root (with this build's folder in place of build/release), in a registry
# and board directory of their own. A line that fails fails the scenario.
set -euo pipefail
build=$(cd "${KORVANT_BUILD:?KORVANT_BUILD must name the build folder}" && pwd)
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d /tmp/readme_demo.XXXXXX)
cleanup() {
  pkill -P $$ 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KORVANT_BOARDS="$work/boards" KORVANT_REGISTRY="$work/registry"
unset KORVANT_MODULE_PATH KORVANT_FABLOR_LOG

# The first sh block after the "Trying it out" heading.
awk '/^## Trying it out/ { section = 1 } section && /^```sh$/ { inblock = 1; next }
     inblock && /^```$/ { exit } inblock { print }' "$top/README.md" > "$work/lines.sh"
[[ -s "$work/lines.sh" ]] || { echo "01-readme: no command block in README.md" >&2; exit 1; }
sed -i "s#\$top/build/release#$build#g" "$work/lines.sh"

(cd "$top" && bash -euo pipefail "$work/lines.sh") 2>&1 | tee "$work/out.txt"
expect() { grep -qF -- "$1" "$work/out.txt" || { echo "01-readme: expected: $1" >&2; exit 1; }; }
expect "info 0/1: alvor_test_fwprg started."
expect "reset by the host; stopped"
expect "update done"
expect "played: 250 frames in"
expect "loaded Orbane.Component"
expect "message 291 (0x123) STATUS_MSG: 7 bytes"
expect "mat: 3 of 3 traces came back unchanged"
echo "01-readme: every line of the README's block ran"
