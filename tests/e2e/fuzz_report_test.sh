#!/usr/bin/env bash
# The report of fuzz/run.sh (`run.sh --report`) on a build directory of its own holding the logs,
# corpora and artifacts of a finished run, written here as libFuzzer writes them: each target's
# executions and coverage, slow inputs and timeouts as findings with status 1, artifacts of
# earlier runs left out, and nothing configured, built, run or changed. Needs no clang.
set -euo pipefail
# shellcheck source=scratch.sh
source "$(dirname "$0")/scratch.sh"

build=$work/build
logs=$build/fuzz-logs
mkdir -p "$logs"

# target NAME STATUS: the seed log (an hour old: the run started then), the exit status and three
# corpus files of a target whose log is read from standard input.
target() {
  mkdir -p "$build/fuzz-corpus/$1" "$build/fuzz-artifacts/$1"
  cat >"$logs/$1.log"
  echo "$2" >"$logs/$1.status"
  echo "INFO: seed corpus written" >"$logs/$1.seeds.log"
  touch -d '1 hour ago' "$logs/$1.seeds.log"
  for seed in a b c; do echo "$seed" >"$build/fuzz-corpus/$1/$seed"; done
}

# artifact TARGET NAME [AGE]: an input libFuzzer kept, written now or AGE ago.
artifact() {
  echo "input" >"$build/fuzz-artifacts/$1/$2"
  [ -z "${3:-}" ] || touch -d "$3 ago" "$build/fuzz-artifacts/$1/$2"
}

target fuzz_clean 0 <<'EOF'
INFO: Seed: 4162205112
INFO:        3 files found in corpus
#3	INITED cov: 790 ft: 2210 corp: 3/12b exec/s: 0 rss: 31Mb
#524288	pulse  cov: 805 ft: 2390 corp: 41/1Kb lim: 4096 exec/s: 8738 rss: 60Mb
#1048576	DONE   cov: 812 ft: 2405 corp: 44/1Kb lim: 4096 exec/s: 8738 rss: 61Mb
Done 1048576 runs in 120 second(s)
stat::number_of_executed_units: 1048576
stat::average_exec_per_sec:     8738
stat::new_units_added:          41
stat::slowest_unit_time_sec:    0
stat::peak_rss_mb:              61
EOF
artifact fuzz_clean crash-0a1b2c '2 hours'  # from an earlier run, since mended

target fuzz_slow 0 <<'EOF'
INFO: seed corpus: files: 3 min: 2b max: 2b total: 6b rss: 31Mb
#3	INITED cov: 40 ft: 41 corp: 3/6b exec/s: 0 rss: 32Mb
Slowest unit: 11 s:
artifact_prefix='artifacts/'; Test unit written to artifacts/slow-unit-df59735e
Base64: U1M=
#8	pulse  cov: 44 ft: 47 corp: 4/7b lim: 4 exec/s: 0 rss: 32Mb
Slowest unit: 12 s:
artifact_prefix='artifacts/'; Test unit written to artifacts/slow-unit-544f8270
Base64: U1PP
#15	DONE   cov: 44 ft: 48 corp: 4/7b lim: 4 exec/s: 0 rss: 33Mb
Done 15 runs in 120 second(s)
stat::number_of_executed_units: 15
stat::average_exec_per_sec:     0
stat::new_units_added:          1
stat::slowest_unit_time_sec:    12
stat::peak_rss_mb:              33
EOF
artifact fuzz_slow slow-unit-df59735e
artifact fuzz_slow slow-unit-544f8270

target fuzz_timeout 70 <<'EOF'
INFO: seed corpus: files: 3 min: 2b max: 2b total: 6b rss: 31Mb
#2	INITED cov: 17 ft: 19 corp: 2/4b exec/s: 0 rss: 32Mb
ALARM: working on the last Unit for 25 seconds
       and the timeout value is 25 (use -timeout=N to change)
artifact_prefix='artifacts/'; Test unit written to artifacts/timeout-95061581
==26220== ERROR: libFuzzer: timeout after 25 seconds
SUMMARY: libFuzzer: timeout
stat::number_of_executed_units: 2
stat::average_exec_per_sec:     0
stat::new_units_added:          0
stat::slowest_unit_time_sec:    0
stat::peak_rss_mb:              32
EOF
artifact fuzz_timeout timeout-95061581

echo "error: no such file" >"$logs/fuzz_unbuilt.build.log"  # did not build: no log

# A cmake on PATH that records being called: the report must not configure or build.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho called >>"%s"\nexit 1\n' "$work/cmake-calls" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"

snapshot() {
  (cd "$build" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# report TARGETS [SLOW]: runs the report over TARGETS; sets status and output.
report() {
  status=0
  output=$(PATH=$work/bin:$PATH NEURAKIT_FUZZ_BUILD=$build NEURAKIT_FUZZ_TARGETS=$1 \
    NEURAKIT_FUZZ_SLOW=${2:-10} "$source_dir/fuzz/run.sh" --report 2>&1) || status=$?
}

# expect_line PATTERN: the report has a line matching the extended regular expression.
expect_line() {
  grep -q -E -x -- "$1" <<<"$output" || fail "no line matching '$1' in: $output"
}

before=$(snapshot)
report "fuzz_clean fuzz_slow fuzz_timeout fuzz_unbuilt"
[ "$status" -eq 1 ] || fail "report of all four: status $status, expected 1; output: $output"
expect_line "Findings: crash, leak, oom \(above 2048 MB\), timeout \(above 25 s\), slow-unit \(10 s or more\)"
expect_line "target +executions +exec/s +cov +ft +slowest +corpus +result"
expect_line "fuzz_clean +1048576 +8738 +812 +2405 +0 s +3  no finding"
expect_line "fuzz_slow +15 +0 +44 +48 +12 s +3  2 slow-unit, exit 0: see $logs/fuzz_slow.log"
expect_line "fuzz_timeout +2 +0 +17 +19 +0 s +3  1 timeout, exit 70: see $logs/fuzz_timeout.log"
expect_line "fuzz_unbuilt +- +- +- +- +- +-  not run: build failed or stopped \(see $logs/fuzz_unbuilt.build.log\)"
[ "$before" = "$(snapshot)" ] || fail "the report changed the build directory"
[ ! -e "$work/cmake-calls" ] || fail "the report ran cmake"

# Each target alone: only the clean one passes; a slow input is a finding although libFuzzer
# itself ended with status 0.
while read -r name want; do
  report "$name"
  [ "$status" -eq "$want" ] || fail "$name alone: status $status, expected $want; output: $output"
done <<'EOF'
fuzz_clean 0
fuzz_slow 1
fuzz_timeout 1
fuzz_unbuilt 1
EOF

# The slow threshold is stated and must stay below the timeout.
report fuzz_clean 5
expect_line "Findings: .*, slow-unit \(5 s or more\)"
for bad in 25 0 x; do
  report fuzz_clean "$bad"
  [ "$status" -eq 2 ] || fail "slow threshold '$bad': status $status, expected 2; output: $output"
  grep -q "NEURAKIT_FUZZ_SLOW must be a whole number of seconds from 1 to 24" <<<"$output" ||
    fail "slow threshold '$bad': $output"
done

finish "fuzz/run.sh reports as expected"
