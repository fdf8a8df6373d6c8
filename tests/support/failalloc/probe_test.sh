#!/usr/bin/env bash
# The failing allocator fails exactly the allocations asked for, counts them from main, writes
# the count and notes it at each piece of text written: run on the probe program, which prints
# y/n per allocation.
# Usage: probe_test.sh LIBRARY PROBE
set -uo pipefail
library=$1 probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
failed=0
# Runs the probe with the settings given; compares what it prints with the expected line.
expect() {
  local expected=$1
  shift
  local got
  got=$(env LD_PRELOAD="$library" "$@" "$probe")
  if [ "$got" != "$expected" ]; then
    echo "with $*: expected $expected, got $got"
    failed=1
  fi
}
expect yyyyyyy
expect yyyyyyy NEURAKIT_FAIL_ALLOCATION=0
expect nyyyyyy NEURAKIT_FAIL_ALLOCATION=1
expect yynyyyy NEURAKIT_FAIL_ALLOCATION=3 NEURAKIT_FAIL_MODE=once
expect yyynyyy NEURAKIT_FAIL_ALLOCATION=4
expect yyyyyny NEURAKIT_FAIL_ALLOCATION=6
expect yyyyyyn NEURAKIT_FAIL_ALLOCATION=7
expect yyyynnn NEURAKIT_FAIL_ALLOCATION=5 NEURAKIT_FAIL_MODE=on
env LD_PRELOAD="$library" NEURAKIT_ALLOCATION_COUNT="$work/count" "$probe" >/dev/null
if [ "$(cat "$work/count" 2>/dev/null)" != 7 ]; then
  echo "count: expected 7, got $(cat "$work/count" 2>/dev/null)"
  failed=1
fi
# The text written with fwrite is noted with the three allocations before it.
env LD_PRELOAD="$library" NEURAKIT_ALLOCATION_LINES="$work/lines" "$probe" >/dev/null 2>&1
if [ "$(cat "$work/lines" 2>/dev/null)" != "3 three made" ]; then
  echo "notes of the text: expected \"3 three made\", got \"$(cat "$work/lines" 2>/dev/null)\""
  failed=1
fi
exit $failed
