#!/usr/bin/env bash
# Makes allocations of the four programs fail, as when memory runs out, and checks how each run
# ends. Runs quadrel (the 2 mm sample), segmira-gmm (a segmentation and a tiny training), segmira
# (a segmentation) and runvane (the real segmira as its SEGMIRA module, the stand-in module
# program as its skull stripping) on small sample data, under the sanitizer build (build-test/)
# with the preloaded failing allocator (tests/support/failalloc/README.md).
#
# Each job runs once cleanly, which gives its outputs and its number of allocations T. Then,
# each in a fresh folder:
#   - one allocation fails ("once") at 1, 1+STEP, 1+2*STEP, ... up to T: every phase of a run
#     at least STEP allocations long has a failing allocation in it (STEP=1: every allocation);
#   - every allocation from a point on fails ("on", memory out for good) at FOR_GOOD points
#     spread evenly over the run;
#   - the points of POINTS (below).
# Every run must end without a signal and without a sanitizer report, either with status 0 and
# the clean run's outputs, or with status 1 and one line on standard error that says memory ran
# out; then the clean run's outputs are in place when the line says "the new outputs are in
# place" (runvane: "N of M volumes done, their outputs in place"), and none of the outputs is
# there otherwise (a training's completed stages and its mark of an unfinished run stay, by
# design). Nothing hidden may be left: no temporary, lock,
# mark, kept copy, record, partial classifier, temporary folder (quadrel's "neurakit*") or
# scratch folder (runvane's), and runvane leaves nothing at all in its output and temporary
# directories at status 1. Then the same job runs again in that folder without failures (every
# RERUN-th run; 0: none) and must end with status 0, the clean run's outputs and nothing left.
#
# Prints one line per run that breaks a rule (the job, how it failed, the allocation, what
# happened; its folder is kept under WORKDIR/failed/ with the run's output in out.txt and
# err.txt), then a summary per job. Status 0 when every run kept the rules, 1 otherwise.
#
# Usage: [JOBS="quadrel segment training segmira runvane"] [STEP=k] [FOR_GOOD=n] [RERUN=r]
#        [POINTS="..."] [PARALLEL=2] [BUILD=build-test] scripts/allocation-failure-sweep.sh [WORKDIR]
# (WORKDIR: default a new folder under /tmp, removed at the end when every run kept the rules;
# the sample data and clean runs made in a WORKDIR given are reused.) STEP defaults to 1 (0: no
# "once" grid), FOR_GOOD to 20, RERUN to 1. Every run's folder name has the same length, as the
# length of a path changes the number of allocations before a point.
# POINTS: more points, each JOB:MODE:FROM[-TO[/STEP]] (MODE once or on). FROM and TO are
# allocation numbers, a percentage of T ("50%") or a landmark with an offset ("warp+40"): the
# first allocation after the clean run wrote a line of its standard output (the allocator notes
# where each line stands; quadrel: "warp", its warp registration, the polynomial warp fit with
# the loading of its volumes; "labels", its labelling).
# E.g. POINTS="quadrel:once:warp+400-warp+700/50 training:on:50%".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-test}
case $build in /*) ;; *) build=$root/$build ;; esac
library=$build/tests/support/failalloc/libneurakit_failalloc.so
own_work=
[ $# -eq 0 ] && own_work=1
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/allocation-sweep-XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
jobs_wanted=${JOBS:-quadrel segment training segmira runvane}
step=${STEP:-1}
for_good=${FOR_GOOD:-20}
rerun_every=${RERUN:-1}
parallel=${PARALLEL:-2}
points=${POINTS:-}
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:verify_asan_link_order=0"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A run that takes longer than this is killed and counted as hanging.
readonly run_seconds=900

for job in $jobs_wanted; do
  case $job in
  quadrel | segment | training | segmira | runvane) ;;
  *) echo "no job $job: quadrel, segment, training, segmira or runvane" >&2; exit 2 ;;
  esac
done
for program in quadrel/quadrel segmentation/segmira-gmm segmentation/segmira runvane/runvane \
  tests/runvane/runvane_standin tools/seg_sample/make_seg_samples \
  tools/sample_atlas/make_sample_atlas tests/support/failalloc/libneurakit_failalloc.so; do
  if [ ! -e "$build/$program" ]; then
    echo "$build/$program is missing: build the test configuration first" >&2
    exit 2
  fi
done

# ---------------------------------------------------------------- sample data, made once
# Makes what JOB reads, in the work folder: the segmentation samples (one training and one
# held-out subject of the putamen, 2 mm, cropped), the models trained on them, the 2 mm sample
# atlas, runvane's program folder.
prepare() {
  local job=$1
  cd "$work" || exit 2
  case $job in
  training | segment | segmira | runvane) prepare_samples ;;
  quadrel) prepare_atlas ;;
  esac
  case $job in
  segment) prepare_model gmm segmira-gmm ;;
  segmira) prepare_model plain segmira ;;
  runvane) prepare_model plain segmira && prepare_runvane ;;
  esac
}

prepare_samples() {
  [ -f seg/ready ] && return
  rm -rf seg && mkdir seg
  "$build/tools/seg_sample/make_seg_samples" --voxel 2 --crop --margin 10 --structures putamen \
    --training 1 --heldout 1 seg/samples >seg/samples.log || exit 2
  wc -l <seg/samples/structures.txt >seg/structures
  touch seg/ready
}

# prepare_model NAME PROGRAM: seg/model-NAME, trained by PROGRAM.
prepare_model() {
  [ -d "seg/model-$1" ] && return
  "$build/segmentation/$2" -r 1 seg/samples/train "seg/training-$1" -n "$(cat seg/structures)" \
    -t 1 >"seg/training-$1.log" 2>&1 || exit 2
  "$root/scripts/assemble-model-dir.sh" "seg/training-$1" "seg/model-$1" >/dev/null || exit 2
}

prepare_atlas() {
  [ -f atlas/ready ] && return
  rm -rf atlas
  "$build/tools/sample_atlas/make_sample_atlas" --voxel 2 atlas >/dev/null || exit 2
  touch atlas/ready
}

# runvane works from its own folder: a copy of it, the real segmira and the stand-in beside it.
prepare_runvane() {
  [ -f bin/config.txt ] && return
  rm -rf bin testing && mkdir bin testing
  cp "$build/runvane/runvane" bin/runvane
  ln -s "$build/segmentation/segmira" bin/segmira.exec
  ln -s "$build/tests/runvane/runvane_standin" bin/Calvex.exec
  cp seg/samples/heldout/1.brain.img testing/subject1.img
  cp seg/samples/heldout/1.brain.hdr testing/subject1.hdr
  printf '%s\nSKULL_STRIP 1 .\nSEGMIRA 1 -s 0.5\n' "$work/seg/model-plain" >bin/config.txt
}

# ---------------------------------------------------------------- the jobs
# Runs JOB in the current folder with the failure settings in the environment (the preloaded
# allocator reads them when main starts and keeps them from the programs a job starts).
run_job() {
  local job=$1
  shift
  local -a command
  case $job in
  quadrel)
    command=("$build/quadrel/quadrel" -i "$work/atlas/subject_brain.img"
      --atlas "$work/atlas/atlas_brain.img" --atlaslabels "$work/atlas/atlas_labels.img"
      -o mask.img -l labels.img) ;;
  segment)
    command=("$build/segmentation/segmira-gmm" "$work/seg/samples/heldout/1.brain.img" labels.img
      -m "$work/seg/model-gmm") ;;
  training)
    command=("$build/segmentation/segmira-gmm" -r 1 "$work/seg/samples/train" training
      -n "$(cat "$work/seg/structures")" -t 1) ;;
  segmira)
    command=("$build/segmentation/segmira" "$work/seg/samples/heldout/1.brain.img" labels.img
      -m "$work/seg/model-plain") ;;
  runvane)
    mkdir -p out tmp
    command=("$work/bin/runvane" "$work/bin/config.txt" "$work/testing" "$PWD/out" "$PWD/tmp") ;;
  esac
  timeout -s KILL "$run_seconds" env "$@" LD_PRELOAD="$library" "${command[@]}"
}

# The job's outputs in the current folder, one line each: its name and checksum. The name of the
# run's folder (which a header may hold) counts as the same in every run; a training's log files,
# which hold timings, are left out.
outputs() {
  local job=$1
  case $job in
  quadrel) find . -maxdepth 1 \( -name 'mask.*' -o -name 'labels.*' \) -type f ;;
  segment | segmira) find . -maxdepth 1 -name 'labels.*' -type f ;;
  training) find training -type f ! -name '.*' ! -name logfile.txt 2>/dev/null ;;
  runvane) find out tmp -type f ! -name '.*' 2>/dev/null ;;
  esac | LC_ALL=C sort | while read -r file; do
    echo "$file $(LC_ALL=C sed -E 's#/runs/[a-z]+-[0-9]{9}/#/runs/RUN/#g' "$file" | sha256sum |
      cut -c1-64)"
  done
}

# What a run must never leave in the current folder: hidden names (temporaries, locks, marks,
# kept copies, records, runvane's scratch folder), quadrel's temporary folders and partial files.
leftovers() {
  find . -mindepth 1 \( -name '.*' -o -name 'neurakit*' -o -name '*.part' -o -name '*.part-*' \) \
    ! -name '.run-*' -printf '%P ' 2>/dev/null
}

# The folder of a run of JOB numbered ID: every name has the same length, as a path's length
# changes the number of allocations before a point (a short text is kept without one).
run_dir() {
  printf '%s/runs/%s-%09d' "$work" "$1" "$2"
}

# ---------------------------------------------------------------- one run and its checks
# Runs JOB in the folder DIR with allocation N failing (MODE once or on) and prints "ok ..." or
# the rule it broke.
check_run() {
  local job=$1 mode=$2 n=$3 dir=$4
  rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || return
  run_job "$job" NEURAKIT_FAIL_ALLOCATION="$n" NEURAKIT_FAIL_MODE="$mode" \
    >.run-out.txt 2>.run-err.txt
  local status=$?
  if [ "$status" -eq 137 ]; then
    echo "hang: killed after $run_seconds s"
    return
  fi
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|Undefined)' \
    .run-err.txt; then
    echo "sanitizer report: $(grep -m1 -E 'ERROR:|runtime error:' .run-err.txt)"
    return
  fi
  if [ "$status" -gt 128 ]; then
    echo "signal $((status - 128)): $(tail -n 1 .run-err.txt)"
    return
  fi
  local got
  got=$(outputs "$job")
  case $status in
  0)
    [ "$got" = "$(cat "$work/clean/$job.outputs")" ] || { echo "status 0, outputs differ"; return; } ;;
  1)
    local lines
    lines=$(wc -l <.run-err.txt)
    if [ "$lines" -ne 1 ]; then
      echo "status 1 with $lines lines: $(tr '\n' '|' <.run-err.txt | cut -c1-300)"
      return
    fi
    if ! grep -q 'out of memory' .run-err.txt; then
      echo "status 1, the line says no memory ran out: $(cat .run-err.txt)"
      return
    fi
    if grep -qE 'the new outputs are in place|volumes done, their outputs in place' .run-err.txt; then
      [ "$got" = "$(cat "$work/clean/$job.outputs")" ] ||
        { echo "says the new outputs are in place, but they differ"; return; }
    elif [ "$job" = runvane ] && [ -n "$(find out tmp -mindepth 1 -printf '%p ')" ]; then
      echo "status 1, left: $(find out tmp -mindepth 1 -printf '%p ')"
      return
    elif [ "$job" != training ] && [ "$job" != runvane ] && [ -n "$got" ]; then
      echo "status 1 without new outputs in place, but outputs are there: $(cut -d' ' -f1 <<<"$got" | tr '\n' ' ')"
      return
    fi ;;
  *)
    echo "status $status: $(tail -n 1 .run-err.txt)"
    return ;;
  esac
  local left
  left=$(leftovers)
  if [ -n "$left" ]; then
    echo "status $status, left: $left"
    return
  fi
  echo "ok status $status"
}

# Runs JOB again in the current folder without failures: "" or the rule it broke.
check_rerun() {
  local job=$1
  run_job "$job" >.run-out.txt 2>.run-err.txt
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "the rerun ended with status $status: $(tail -n 1 .run-err.txt)"
  elif [ "$(outputs "$job")" != "$(cat "$work/clean/$job.outputs")" ]; then
    echo "the rerun's outputs differ from a clean run's"
  elif [ -n "$(leftovers)" ]; then
    echo "the rerun left: $(leftovers)"
  fi
}

# One point of the sweep: prints "JOB MODE N ok|FAIL what happened" to the results.
sweep_point() {
  local job=$1 mode=$2 n=$3 index=$4
  local dir id=$n
  [ "$mode" = on ] && id=$((n + 500000000))
  dir=$(run_dir "$job" "$id")
  local result
  result=$(check_run "$job" "$mode" "$n" "$dir")
  if [ "${result%% *}" = ok ] && [ "$rerun_every" -gt 0 ] && [ $((index % rerun_every)) -eq 0 ]; then
    local again
    again=$(cd "$dir" && check_rerun "$job")
    [ -z "$again" ] || result=$again
  fi
  if [ "${result%% *}" = ok ]; then
    echo "$job $mode $n $result" >>"$work/results.txt"
    rm -rf "$dir"
  else
    echo "$job $mode $n FAIL $result" >>"$work/results.txt"
    mkdir -p "$work/failed"
    rm -rf "$work/failed/$job-$mode-$n"
    mv "$dir/.run-out.txt" "$dir/out.txt" 2>/dev/null
    mv "$dir/.run-err.txt" "$dir/err.txt" 2>/dev/null
    mv "$dir" "$work/failed/$job-$mode-$n"
    echo "FAIL $job, allocation $n failing $mode: $result"
  fi
}

# ---------------------------------------------------------------- points
# The clean run of JOB: its outputs and number of allocations, made once.
clean_run() {
  local job=$1
  [ -f "$work/clean/$job.count" ] && return 0
  local dir
  dir=$(run_dir "$job" 0)
  rm -rf "$dir" && mkdir -p "$dir" "$work/clean" && cd "$dir" || exit 2
  if ! run_job "$job" NEURAKIT_ALLOCATION_COUNT="$work/clean/$job.count.new" \
    NEURAKIT_ALLOCATION_LINES="$work/clean/$job.lines" >.run-out.txt 2>.run-err.txt; then
    echo "the clean run of $job failed; see $dir" >&2
    exit 2
  fi
  outputs "$job" >"$work/clean/$job.outputs"
  grep -q . "$work/clean/$job.outputs" || { echo "the clean run of $job wrote nothing" >&2; exit 2; }
  [ -z "$(leftovers)" ] || { echo "the clean run of $job left $(leftovers)" >&2; exit 2; }
  mv "$work/clean/$job.count.new" "$work/clean/$job.count"
  cd "$work" && rm -rf "$dir"
}

# The line of JOB's standard output that marks a landmark.
landmark_line() {
  case $1:$2 in
  quadrel:warp) echo "Performing warp alignment" ;;
  quadrel:labels) echo "Labeling brain regions" ;;
  *) echo "no landmark $2 for $1" >&2; exit 2 ;;
  esac
}

# The first allocation after JOB's clean run wrote the landmark's line.
locate() {
  local job=$1 name=$2 line count
  line=$(landmark_line "$job" "$name")
  count=$(grep -a -m1 -F " $line" "$work/clean/$job.lines" | cut -d' ' -f1)
  if [ -z "$count" ]; then
    echo "the clean run of $job wrote no \"$line\"" >&2
    exit 2
  fi
  echo $((count + 1))
}

# An allocation number from "N", "P%" or "LANDMARK+OFFSET" for JOB.
resolve() {
  local job=$1 text=$2 count
  count=$(cat "$work/clean/$job.count")
  case $text in
  *%) echo $((count * ${text%\%} / 100)) ;;
  [0-9]*) echo "$text" ;;
  *+*) echo $(($(locate "$job" "${text%%+*}") + ${text#*+})) ;;
  *) echo $(($(locate "$job" "$text"))) ;;
  esac
}

# Every point of JOB: "MODE N" lines.
points_of() {
  local job=$1 count
  count=$(cat "$work/clean/$job.count")
  if [ "$step" -gt 0 ]; then
    seq 1 "$step" "$count" | sed 's/^/once /'
  fi
  local k
  for ((k = 1; k <= for_good; k++)); do
    echo "on $((count * k / (for_good + 1) + 1))"
  done
  local point
  for point in $points; do
    IFS=: read -r point_job mode range <<<"$point"
    [ "$point_job" = "$job" ] || continue
    case $mode in
    once | on) ;;
    *) echo "$point: the mode is once or on" >&2; exit 2 ;;
    esac
    local from=${range%%-*} rest=${range#*-} to every=1
    [ "$rest" = "$range" ] && rest=$from
    to=${rest%%/*}
    [ "$to" != "$rest" ] && every=${rest#*/}
    from=$(resolve "$job" "$from") && to=$(resolve "$job" "$to") || exit 2
    seq "$from" "$every" "$to" | sed "s/^/$mode /"
  done
}

# ---------------------------------------------------------------- the sweep
: >"$work/results.txt"
mkdir -p "$work/runs"
for job in $jobs_wanted; do
  prepare "$job"
  clean_run "$job"
  points_of "$job" | awk '!seen[$0]++' >"$work/points-$job.txt" || exit 2
  index=0
  while read -r mode n; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
      wait -n
    done
    index=$((index + 1))
    sweep_point "$job" "$mode" "$n" "$index" &
  done <"$work/points-$job.txt"
  wait
done

echo
printf '%-9s %6s %8s %9s %9s %6s\n' job count runs "status 0" "status 1" failed
for job in $jobs_wanted; do
  printf '%-9s %6s %8d %9d %9d %6d\n' "$job" "$(cat "$work/clean/$job.count")" \
    "$(grep -c "^$job " "$work/results.txt")" \
    "$(grep -c "^$job [a-z]* [0-9]* ok status 0" "$work/results.txt")" \
    "$(grep -c "^$job [a-z]* [0-9]* ok status 1" "$work/results.txt")" \
    "$(grep -c "^$job [a-z]* [0-9]* FAIL" "$work/results.txt")"
done
if grep -q ' FAIL ' "$work/results.txt"; then
  echo "results: $work/results.txt"
  exit 1
fi
# A work folder of its own goes when every run kept the rules.
if [ -n "$own_work" ]; then
  rm -rf "$work"
else
  echo "results: $work/results.txt"
fi
