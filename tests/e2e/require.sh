# Sourced by the scenarios: a tool that scripts/install-deps installs must be
# there, or the scenario fails naming it (a missing tool never passes as a skip).
#   require_tool SCENARIO COMMAND...
#   require_python_modules SCENARIO MODULE...
require_tool() {
  local scenario=$1
  shift
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" > /dev/null; then
      echo "$scenario: $tool is not installed (scripts/install-deps installs it)" >&2
      exit 1
    fi
  done
}

require_python_modules() {
  local scenario=$1
  shift
  local module
  for module in "$@"; do
    if ! /usr/bin/python3 -c "import $module" 2> /dev/null; then
      echo "$scenario: the Python module $module is not installed for /usr/bin/python3" \
           "(scripts/install-deps installs it)" >&2
      exit 1
    fi
  done
}

# A passing Octave run prints no "error:" line of Octave's own (one means
# Octave failed somewhere, e.g. while exiting, even with exit status 0).
#   no_octave_errors SCENARIO LOGFILE
no_octave_errors() {
  if grep -q '^error: ' "$2"; then
    echo "$1: Octave reported an error:" >&2
    grep '^error: ' "$2" >&2
    exit 1
  fi
}
