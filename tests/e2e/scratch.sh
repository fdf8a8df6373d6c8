# shellcheck shell=bash disable=SC2034  # the names are for the sourcing test
# Set-up shared by the shell tests of this folder, sourced after `set -euo pipefail`:
#   source_dir  the checkout;
#   work        a scratch folder of the test, removed when it ends;
#   fail MSG    records a failed check and goes on;
#   finish MSG  ends the test: status 1 after a failed check, else prints MSG.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$*"
}
