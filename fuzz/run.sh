#!/usr/bin/env bash
# Builds the fuzz targets with clang, makes each target's seed corpus with the project's own
# writers, runs every target for SECONDS seconds and prints a table of executions, coverage and
# findings.
#
#   fuzz/run.sh SECONDS
#   fuzz/run.sh --report     the table of the last run in the build directory, nothing run
#
# Environment: NEURAKIT_FUZZ_BUILD (build directory, default build-fuzz in the checkout),
# NEURAKIT_FUZZ_JOBS (targets built and run at once, default 3), NEURAKIT_FUZZ_TARGETS (a
# space-separated subset), NEURAKIT_FUZZ_SLOW (seconds from which an input counts as slow,
# default 10; below the 25 s timeout). Corpora grow in $build/fuzz-corpus/<target> from run to
# run; inputs that crash, leak, run out of memory or time, or are slow, are kept in
# $build/fuzz-artifacts/<target>, and each run's output in $build/fuzz-logs/<target>.log. The
# exit status is 0 only when every target built and ran without a finding.
set -uo pipefail

timeout=25
slow=${NEURAKIT_FUZZ_SLOW:-10}
usage() {
  echo "usage: $0 SECONDS | $0 --report" >&2
  exit 2
}
if [ $# -ne 1 ]; then
  usage
elif [ "$1" = --report ]; then
  seconds=""
elif [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
  seconds=$1
else
  usage
fi
if ! [[ "$slow" =~ ^[1-9][0-9]*$ ]] || [ "$slow" -ge "$timeout" ]; then
  echo "NEURAKIT_FUZZ_SLOW must be a whole number of seconds from 1 to $((timeout - 1))" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NEURAKIT_FUZZ_BUILD:-$root/build-fuzz}
jobs=${NEURAKIT_FUZZ_JOBS:-3}
logs=$build/fuzz-logs

if [ -n "${NEURAKIT_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$NEURAKIT_FUZZ_TARGETS"
else
  mapfile -t targets < <(sed -n 's/^[[:space:]]*neurakit_fuzz([[:space:]]*\([A-Za-z0-9_]*\).*/\1/p' "$root"/fuzz/*.cmake | sort)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets found in $root/fuzz" >&2
  exit 2
fi

# Configures the build directory and builds each target; a target that does not build is left
# without a log, which the report shows.
build_targets() {
  mkdir -p "$logs"
  echo "Configuring $build"
  if ! cmake -S "$root" --preset fuzz -B "$build" >"$logs/configure.log" 2>&1; then
    echo "configuration failed, see $logs/configure.log (fuzz/install-fuzz-deps.sh installs" \
      "clang)" >&2
    exit 1
  fi
  built=()
  for t in "${targets[@]}"; do
    rm -f "$logs/$t.log" "$logs/$t.status"
    echo "Building $t"
    if cmake --build "$build" -j "$jobs" --target "$t" >"$logs/$t.build.log" 2>&1 &&
      [ -x "$build/fuzz/$t" ]; then
      built+=("$t")
    fi
  done
}

# Seeds, then fuzzing: one target's whole run. The seed log's time marks the start of the run:
# artifacts older than it come from earlier runs.
run_target() {
  local t=$1 bin=$build/fuzz/$1 corpus=$build/fuzz-corpus/$1 artifacts=$build/fuzz-artifacts/$1
  mkdir -p "$corpus" "$artifacts"
  NEURAKIT_FUZZ_SEEDS=$corpus "$bin" -runs=0 "$corpus" >"$logs/$t.seeds.log" 2>&1
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$bin" -max_total_time="$seconds" \
    -timeout="$timeout" -report_slow_units="$slow" -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$logs/$t.log" 2>&1
  echo $? >"$logs/$t.status"
}

run_targets() {
  local running=0
  for t in "${built[@]}"; do
    echo "Fuzzing $t for $seconds s"
    run_target "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
}

# stat NAME LOG: a value of libFuzzer's final statistics ("stat::NAME: VALUE").
stat() {
  sed -n "s/^stat::$1: *//p" "$2" | tail -n 1
}

# findings TARGET: "N kind" for each kind of artifact the last run of TARGET wrote.
findings() {
  local dir=$build/fuzz-artifacts/$1 marker=$logs/$1.seeds.log kind count
  for kind in crash leak oom timeout slow-unit; do
    count=$(find "$dir" -type f -name "$kind-*" -newer "$marker" 2>/dev/null | wc -l)
    [ "$count" -eq 0 ] || printf '%s %s, ' "$count" "$kind"
  done
}

# row TARGET EXECUTIONS EXEC/S COV FT SLOWEST CORPUS RESULT: one line of the table.
row() {
  printf '%-26s %12s %10s %7s %7s %8s %8s  %s\n' "$@"
}

# report: one line per target (executions, executions per second, coverage: edges and features
# at the end of the run, slowest input, corpus size, result); status 1 when a target was not
# run or has a finding: a crash, leak, out-of-memory input, timeout, slow input or a non-zero
# exit of the fuzzer.
report() {
  local failed=0 t log code found runs rate cov ft slowest corpus result
  echo
  echo "Findings: crash, leak, oom (above 2048 MB), timeout (above $timeout s), slow-unit ($slow s or more)"
  row target executions exec/s cov ft slowest corpus result
  for t in "${targets[@]}"; do
    log=$logs/$t.log
    if [ ! -f "$log" ] || [ ! -f "$logs/$t.status" ]; then
      row "$t" - - - - - - "not run: build failed or stopped (see $logs/$t.build.log)"
      failed=1
      continue
    fi
    code=$(cat "$logs/$t.status")
    found=$(findings "$t")
    runs=$(stat number_of_executed_units "$log")
    rate=$(stat average_exec_per_sec "$log")
    slowest=$(stat slowest_unit_time_sec "$log")
    # The last status line ("#N DONE cov: X ft: Y ...", or the last before a crash).
    cov="" ft=""
    read -r cov ft < <(sed -n -E 's/^#[0-9]+.*[[:space:]]cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/p' "$log" |
      tail -n 1)
    corpus=$(find "$build/fuzz-corpus/$t" -type f 2>/dev/null | wc -l)
    if [ "$code" = 0 ] && [ -z "$found" ]; then
      result="no finding"
    else
      result="${found}exit $code: see $log"
      failed=1
    fi
    row "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
      "${ft:-?}" "${slowest:-?}${slowest:+ s}" "$corpus" "$result"
  done
  return $failed
}

if [ -n "$seconds" ]; then
  build_targets
  run_targets
fi
report
