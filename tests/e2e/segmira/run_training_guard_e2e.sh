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
set -euo pipefail

build=${1:?usage: run_training_guard_e2e.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=segmira_e2e_lib.sh
source "$here/segmira_e2e_lib.sh"
readonly stages=2
program=$build/segmentation/segmira-gmm
require_programs "$program" "$build/tools/seg_sample/make_seg_samples"
work=$(mktemp -d "${TMPDIR:-/tmp}/training_guard_e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=$work/data
make_samples "$data" --margin 20 --training 2 --heldout 0
train_args() { echo -r 1 "$data/train" "$work/$1" -n "$structures" -t "$stages"; }

# assemble_refused TRAINING MESSAGE: the assembly from work/TRAINING fails with MESSAGE.
assemble_refused() {
  local output
  if output=$("$source_dir/scripts/assemble-model-dir.sh" "$work/$1" "$work/model-$1" 2>&1); then
    fail "$1: assembled although $2"
  fi
  grep -qF -- "$2" <<<"$output" || fail "$1: no message \"$2\" in: $output"
}

# The uninterrupted reference, and a training interrupted inside stage 1 beside it; while that
# one runs a second training into its directory is refused.
run "$program" reference $(train_args reference) >"$work/reference.status" &
reference=$!
/usr/bin/python3 "$here/interrupt_training.py" mid INT 130 "$work/mid" -- "$program" $(train_args mid) &
interrupted=$!
# The lock appears within seconds; the bound keeps a training that never starts from hanging
# the test.
lock_deadline=$((SECONDS + 300))
until [ -e "$work/mid/training-run.lock" ]; do
  if [ "$SECONDS" -ge "$lock_deadline" ] || ! kill -0 "$interrupted" 2>/dev/null; then
    fail "mid: no training-run.lock within 300 s (or the training ended first)"
    kill "$interrupted" "$reference" 2>/dev/null || true
    wait "$interrupted" "$reference" 2>/dev/null || true
    finish "training guard end to end"
  fi
  sleep 0.1
done
run "$program" concurrent $(train_args mid)
[ "$status" -eq 1 ] || fail "concurrent: exit status $status, expected 1"
grep -qF "Another training is running in $work/mid" "$work/concurrent.log" \
  || fail "concurrent: no refusal message"
wait "$interrupted" || fail "the training interrupted inside stage 1 did not end as required"
wait "$reference" || true
status=$(sed -n 's/^reference: exit status \([0-9]*\) .*/\1/p' "$work/reference.status")
status=${status:-1}
check_training reference "$stages"
assemble_refused mid "its training run did not complete"

# Trainings refused before they start leave the finished directory and the source byte for
# byte as they were and make no folder: a stage above -t, and source and training directory
# swapped. The finished directory then still assembles.
snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort -k 2); }
before=$(snapshot "$work/reference"; snapshot "$data/train")
run "$program" refused-stage -r 1 "$data/train" "$work/reference" -n "$structures" -t 1
[ "$status" -eq 1 ] || fail "refused-stage: exit status $status, expected 1"
grep -qF "holds $work/reference/2, stage 2 of an earlier run" "$work/refused-stage.log" \
  || fail "refused-stage: no refusal message"
run "$program" refused-swapped -r 1 "$work/new-source" "$data/train" -n "$structures" -t 1
[ "$status" -eq 1 ] || fail "refused-swapped: exit status $status, expected 1"
grep -qF "The training directory $data/train holds training pairs" "$work/refused-swapped.log" \
  || fail "refused-swapped: no refusal message"
[ "$(snapshot "$work/reference"; snapshot "$data/train")" = "$before" ] \
  || fail "a refused training changed the training or the source directory"
[ ! -e "$work/new-source" ] || fail "refused-swapped: made $work/new-source"
assemble reference model-reference

# A training interrupted at the stage boundary (SIGTERM), side by side with training again into
# the directory interrupted inside stage 1, which completes it with the classifiers of the
# uninterrupted run.
/usr/bin/python3 "$here/interrupt_training.py" boundary TERM 143 "$work/boundary" -- \
  "$program" $(train_args boundary) >"$work/boundary.out" 2>&1 &
boundary=$!
run "$program" mid-again $(train_args mid)
check_training mid-again 0
for ((s = 1; s <= stages; s++)); do
  cmp -s "$work/reference/$s/clf" "$work/mid/$s/clf" \
    || fail "mid: stage $s differs from the uninterrupted training"
done
[ ! -e "$work/mid/training-run.lock" ] || fail "mid: the completed run is still marked"
assemble mid model-mid
wait "$boundary" || { cat "$work/boundary.out"; fail "the training interrupted after stage 1 did not end as required"; }
assemble_refused boundary "its training run did not complete"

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

finish "training guard end to end"
