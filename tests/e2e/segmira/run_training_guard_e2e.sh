#!/usr/bin/env bash
# End-to-end test of a training directory kept to one complete run:
#   run_training_guard_e2e.sh BUILD_DIR
# On small sample data (two training subjects, two stages) with segmira-gmm: a training
# interrupted inside stage 1 (SIGINT) and one at the stage boundary (SIGTERM) end with 130 and
# 143, leave no partial classifier and a mark that makes the model assembly refuse them; a
# second training into a directory that is being trained is refused; training again into the
# directory interrupted inside stage 1 gives the classifiers of an uninterrupted run byte for
# byte, which then assemble. Refused trainings into the finished directory (a stage above -t,
# source and training directory swapped) change nothing and it still assembles. The assembly
# refuses a stage gap and a partial classifier.
#
# The test is in parts, which CTest runs as entries of their own (CMakeLists.txt here):
#   run_training_guard_e2e.sh BUILD_DIR                       every part, one after another
#   run_training_guard_e2e.sh --part PART SHARED BUILD_DIR    one part
# "samples" makes the sample data into SHARED/data; "reference" trains the uninterrupted
# reference into SHARED/reference; "resumed" interrupts a training inside stage 1 in SHARED/mid
# (a second training into it refused meanwhile) and trains it again to its end;
# "same-classifiers" compares the two; "boundary" and "refusals" (on a copy of the reference)
# work in a scratch folder of their own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=segmira_e2e_lib.sh
source "$here/segmira_e2e_lib.sh"
# shellcheck source-path=SCRIPTDIR source=../script_parts.sh
source "$here/../script_parts.sh"
read_part_arguments "$@"
build=${arguments[0]:?usage: run_training_guard_e2e.sh [--part PART SHARED] BUILD_DIR}
build=$(cd "$build" && pwd)
readonly stages=2
program=$build/segmentation/segmira-gmm
require_programs "$program" "$build/tools/seg_sample/make_seg_samples"
data=$shared/data
train_args() { echo -r 1 "$data/train" "$work/$1" -n "$structures" -t "$stages"; }

# assemble_refused TRAINING MESSAGE: the assembly from work/TRAINING fails with MESSAGE.
assemble_refused() {
  local output
  if output=$("$source_dir/scripts/assemble-model-dir.sh" "$work/$1" "$work/model-$1" 2>&1); then
    fail "$1: assembled although $2"
  fi
  grep -qF -- "$2" <<<"$output" || fail "$1: no message \"$2\" in: $output"
}

# The parts. "samples", "reference" and "resumed" work in $shared, the others in a scratch
# folder of their own; $work is the folder a part works in.
part_samples() {
  rm -rf "$shared"
  mkdir -p "$shared"
  make_samples "$data" --margin 20 --training 2 --heldout 0
}

# The uninterrupted reference.
part_reference() {
  rm -rf "$work/reference"
  run "$program" reference $(train_args reference)
  check_training reference "$stages"
}

# A training interrupted inside stage 1; while it runs a second training into its directory is
# refused (the first one is held stopped inside stage 1 until then). Training again into the
# directory then completes it.
part_resumed() {
  rm -rf "$work/mid" "$work/model-mid" "$work/concurrent.done"
  /usr/bin/python3 "$here/interrupt_training.py" mid INT 130 "$work/mid" \
    --hold-until "$work/concurrent.done" -- "$program" $(train_args mid) &
  interrupted=$!
  # The lock appears once the training has started (or the helper ended first, which its own
  # status tells).
  if ! wait_while_running "mid: training-run.lock" "$interrupted" test -e "$work/mid/training-run.lock"; then
    fail "mid: no training-run.lock (the training ended first, or never started)"
    kill "$interrupted" 2>/dev/null || true
    wait "$interrupted" 2>/dev/null || true
    finish "training guard end to end"
  fi
  run "$program" concurrent $(train_args mid)
  [ "$status" -eq 1 ] || fail "concurrent: exit status $status, expected 1"
  grep -qF "Another training is running in $work/mid" "$work/concurrent.log" \
    || fail "concurrent: no refusal message"
  touch "$work/concurrent.done"
  wait "$interrupted" || fail "the training interrupted inside stage 1 did not end as required"
  rm -f "$work/concurrent.done"
  assemble_refused mid "its training run did not complete"

  run "$program" mid-again $(train_args mid)
  check_training mid-again 0
  [ ! -e "$work/mid/training-run.lock" ] || fail "mid: the completed run is still marked"
  assemble mid model-mid
}

# The training completed after its interruption has the classifiers of the uninterrupted run.
part_same-classifiers() {
  for ((s = 1; s <= stages; s++)); do
    cmp -s "$shared/reference/$s/clf" "$shared/mid/$s/clf" \
      || fail "mid: stage $s differs from the uninterrupted training"
  done
}

# A training interrupted at the stage boundary (SIGTERM).
part_boundary() {
  /usr/bin/python3 "$here/interrupt_training.py" boundary TERM 143 "$work/boundary" -- \
    "$program" $(train_args boundary) >"$work/boundary.out" 2>&1 ||
    { cat "$work/boundary.out"; fail "the training interrupted after stage 1 did not end as required"; }
  assemble_refused boundary "its training run did not complete"
}

# Trainings refused before they start leave the finished directory (a copy of the reference)
# and the source (a copy of the training pairs) byte for byte as they were and make no folder:
# a stage above -t, and source and training directory swapped. The finished directory then
# still assembles. The assembly refuses a stage gap and a partial classifier.
part_refusals() {
  cp -r "$shared/reference" "$work/reference"
  cp -r "$data/train" "$work/train"
  snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort -k 2); }
  before=$(snapshot "$work/reference"; snapshot "$work/train")
  run "$program" refused-stage -r 1 "$work/train" "$work/reference" -n "$structures" -t 1
  [ "$status" -eq 1 ] || fail "refused-stage: exit status $status, expected 1"
  grep -qF "holds $work/reference/2, stage 2 of an earlier run" "$work/refused-stage.log" \
    || fail "refused-stage: no refusal message"
  run "$program" refused-swapped -r 1 "$work/new-source" "$work/train" -n "$structures" -t 1
  [ "$status" -eq 1 ] || fail "refused-swapped: exit status $status, expected 1"
  grep -qF "The training directory $work/train holds training pairs" "$work/refused-swapped.log" \
    || fail "refused-swapped: no refusal message"
  [ "$(snapshot "$work/reference"; snapshot "$work/train")" = "$before" ] \
    || fail "a refused training changed the training or the source directory"
  [ ! -e "$work/new-source" ] || fail "refused-swapped: made $work/new-source"
  assemble reference model-reference

  # A gap in the stages and a partial classifier are refused.
  cp -r "$work/reference" "$work/gap"
  mv "$work/gap/2" "$work/gap/3"
  assemble_refused gap "the stages must be numbered from 1 without a gap"
  cp -r "$work/reference" "$work/partial"
  cp "$work/partial/2/clf" "$work/partial/2/clf.part"
  assemble_refused partial "is a classifier that was never completed"
  # A stage folder above the training's stages is refused before anything is written.
  run "$program" stale-stage $(train_args gap)
  [ "$status" -eq 1 ] || fail "stale-stage: exit status $status, expected 1"
  grep -qF "holds $work/gap/3, stage 3 of an earlier run" "$work/stale-stage.log" \
    || fail "stale-stage: no refusal message"
}

run_parts "samples reference resumed" samples reference resumed same-classifiers boundary refusals

finish "training guard end to end ($part)"
