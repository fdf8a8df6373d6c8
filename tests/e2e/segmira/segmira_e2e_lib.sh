# Pieces shared by the end-to-end scripts of the segmentation programs (sourced, not run).
# The sourcing script sets $build (the build tree), $source_dir (the source tree) and $work (its
# scratch directory); make_samples and run set variables the sourcing script reads.
# shellcheck shell=bash disable=SC2034,SC2154

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# require_programs PATH...: every program exists and can be run.
require_programs() {
  local program
  for program in "$@"; do
    if [ ! -x "$program" ]; then
      echo "FAIL: $program is missing (build the tree first)"
      exit 1
    fi
  done
}

# make_samples DIR OPTION...: sample subjects of the left and right putamen at 2 mm, cropped to
# a box around them, into DIR (train/ and heldout/); sets $labels and $structures as
# read_structures does.
make_samples() {
  local dir=$1
  shift
  "$build/tools/seg_sample/make_seg_samples" --voxel 2 --crop --structures putamen "$@" "$dir" \
    >"$work/samples.log"
  read_structures "$dir"
}

# read_structures DIR: of the sample subjects in DIR, sets $labels (the original label values,
# comma-separated) and $structures (their number).
read_structures() {
  labels=$(cut -d' ' -f1 "$1/structures.txt" | paste -sd,)
  structures=$(wc -l <"$1/structures.txt")
}

# before_part PART: the part of a script of parts (../script_parts.sh) after "samples" reads
# the structures of the sample subjects in $data.
before_part() {
  [ "$1" = samples ] || read_structures "$data"
}

# run PROGRAM NAME ARGS...: the program with its output in work/NAME.log; sets $status and
# $elapsed (milliseconds).
run() {
  local program=$1 name=$2 start
  shift 2
  start=$(now_ms)
  status=0
  "$program" "$@" >"$work/$name.log" 2>&1 || status=$?
  elapsed=$(($(now_ms) - start))
  echo "$name: exit status $status after $elapsed ms"
}

# check_training NAME STAGES: the training into work/NAME ended with status 0 and wrote every
# stage.
check_training() {
  local s
  if [ "$status" -ne 0 ]; then
    fail "$1: training exit status $status"
    tail -n 20 "$work/$1.log"
    return
  fi
  for ((s = 1; s <= $2; s++)); do
    [ -f "$work/$1/$s/clf" ] || fail "$1: no classifier $1/$s/clf"
  done
}

# assemble TRAINING MODEL: the model directory work/MODEL from the training work/TRAINING.
assemble() {
  "$source_dir/scripts/assemble-model-dir.sh" "$work/$1" "$work/$2" >/dev/null \
    || fail "the model directory $2 was not assembled"
}

# train_tiny_model NAME: samples of one training and two held-out subjects in work/data, and a
# tiny one-stage model trained from them with $segmira and assembled into work/model; after a
# failure the script ends with NAME's summary.
train_tiny_model() {
  make_samples "$work/data" --margin 10 --training 1 --heldout 2
  run "$segmira" training -r 1 "$work/data/train" "$work/training" -n "$structures" -t 1
  check_training training 1
  assemble training model
  if [ "$failures" -ne 0 ]; then
    finish "$1"
  fi
}

# check_output OUTPUT SUBJECT MODEL: OUTPUT (.img) has the size of SUBJECT (.img), is 0 outside
# the model's box and holds the model's original label values.
check_output() {
  /usr/bin/python3 "$source_dir/tests/e2e/segmira/check_labels.py" "$1" "${2%.img}.hdr" "$3"
}

# finish NAME: the summary line, and status 1 after any failure.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1: all checks passed"
}
