# shellcheck shell=bash disable=SC2034  # the names are for the sourcing script
# The parts of an end-to-end script, which CTest runs as entries of their own (e2e_part in
# CMakeLists.txt here). Sourced after `set -euo pipefail` by a script called as
#   SCRIPT [--part PART SHARED] BUILD_DIR ARGUMENTS...
# that defines a function part_<name> for each of its parts. Without --part every part runs, one
# after another, and SHARED is a folder of the script's scratch folder. The script's waits for a
# state are those of patience.sh.

# shellcheck source-path=SCRIPTDIR source=patience.sh
source "$(dirname "${BASH_SOURCE[0]}")/patience.sh"

# read_part_arguments "$@": sets $part ("all" without --part), $shared, $scratch_root (a scratch
# folder, removed when the script ends) and $arguments (BUILD_DIR ARGUMENTS...).
read_part_arguments() {
  part=all
  if [ "${1:-}" = --part ]; then
    part=${2:?--part needs PART and SHARED}
    shared=${3:?--part needs PART and SHARED}
    shift 3
  fi
  arguments=("$@")
  scratch_root=$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$0" .sh).XXXXXX")
  trap 'rm -rf "$scratch_root"' EXIT
  [ "$part" != all ] || shared=$scratch_root/shared
}

# run_parts "SHARED_PARTS" PART...: the parts in order (or the one --part names), each with $work
# its folder: $shared for the parts in SHARED_PARTS, which make what later parts read, and a
# scratch folder of its own for the others. The function before_part, when the script defines
# it, runs before each part with the part's name.
run_parts() {
  local in_shared=" $1 " each
  shift
  local parts=("$@")
  if [ "$part" != all ]; then
    [[ " ${parts[*]} " == *" $part "* ]] || { echo "FAIL: no part $part"; exit 1; }
    parts=("$part")
  fi
  for each in "${parts[@]}"; do
    if [[ "$in_shared" == *" $each "* ]]; then
      work=$shared
    else
      work=$scratch_root/$each
      mkdir "$work"
    fi
    if declare -F before_part >/dev/null; then
      before_part "$each"
    fi
    "part_$each"
  done
}
