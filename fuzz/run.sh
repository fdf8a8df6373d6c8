#!/usr/bin/env bash
# Builds the fuzz targets with clang, makes each target's seed corpus with the project's own
# writers, runs every target for SECONDS seconds and prints a table of executions and findings.
#
#   fuzz/run.sh SECONDS
#
# Environment: NEURAKIT_FUZZ_BUILD (build directory, default build-fuzz in the checkout),
# NEURAKIT_FUZZ_JOBS (targets built and run at once, default 3), NEURAKIT_FUZZ_TARGETS (a
# space-separated subset). Corpora grow in $build/fuzz-corpus/<target> from run to run; inputs
# that crash, leak, run out of memory or time out are kept in $build/fuzz-artifacts/<target>,
# and each run's output in $build/fuzz-logs/<target>.log. The exit status is 0 only when every
# target built and ran without a finding.
set -uo pipefail

if [ $# -ne 1 ] || ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NEURAKIT_FUZZ_BUILD:-$root/build-fuzz}
jobs=${NEURAKIT_FUZZ_JOBS:-3}

if [ -n "${NEURAKIT_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$NEURAKIT_FUZZ_TARGETS"
else
  mapfile -t targets < <(sed -n 's/^[[:space:]]*neurakit_fuzz([[:space:]]*\([A-Za-z0-9_]*\).*/\1/p' "$root"/fuzz/*.cmake | sort)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets found in $root/fuzz" >&2
  exit 2
fi

logs=$build/fuzz-logs
mkdir -p "$logs"
echo "Configuring $build"
if ! cmake -S "$root" --preset fuzz -B "$build" >"$logs/configure.log" 2>&1; then
  echo "configuration failed, see $logs/configure.log (fuzz/install-fuzz-deps.sh installs clang)" >&2
  exit 1
fi

declare -A status
for t in "${targets[@]}"; do
  echo "Building $t"
  if cmake --build "$build" -j "$jobs" --target "$t" >"$logs/$t.build.log" 2>&1 && [ -x "$build/fuzz/$t" ]; then
    status[$t]=built
  else
    status[$t]="build failed"
  fi
done

# Seeds, then fuzzing; one target's whole run in the background.
run_target() {
  local t=$1 bin=$build/fuzz/$1 corpus=$build/fuzz-corpus/$1 artifacts=$build/fuzz-artifacts/$1
  mkdir -p "$corpus" "$artifacts"
  NEURAKIT_FUZZ_SEEDS=$corpus "$bin" -runs=0 "$corpus" >"$logs/$t.seeds.log" 2>&1
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$bin" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$logs/$t.log" 2>&1
  echo $? >"$logs/$t.status"
}

running=0
for t in "${targets[@]}"; do
  [ "${status[$t]}" = built ] || continue
  rm -f "$logs/$t.status"
  echo "Fuzzing $t for $seconds s"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '\n%-26s %12s %10s %8s  %s\n' target executions exec/s corpus result
for t in "${targets[@]}"; do
  if [ "${status[$t]}" != built ]; then
    printf '%-26s %12s %10s %8s  %s\n' "$t" - - - "build failed ($logs/$t.build.log)"
    failed=1
    continue
  fi
  log=$logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/fuzz-corpus/$t" -type f | wc -l)
  findings=$(find "$build/fuzz-artifacts/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' \
    -o -name 'timeout-*' \) -newer "$logs/$t.seeds.log" | wc -l)
  code=$(cat "$logs/$t.status" 2>/dev/null || echo "?")
  if [ "$code" = 0 ] && [ "$findings" -eq 0 ]; then
    result="no crash"
  else
    result="$findings finding(s), exit $code: see $log"
    failed=1
  fi
  printf '%-26s %12s %10s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$corpus" "$result"
done
exit $failed
