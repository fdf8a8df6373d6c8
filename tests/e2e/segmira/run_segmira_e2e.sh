#!/usr/bin/env bash
# End-to-end test of segmira-gmm on small realistic sample data:
#   run_segmira_e2e.sh BUILD_DIR
# BUILD_DIR holds segmentation/segmira-gmm, tools/seg_sample/make_seg_samples and
# tools/sample_atlas/label_dice.
#
# The sample data are the template brain and the left and right putamen of the anatomical
# atlas (original label values 73 and 74) carried through smooth random deformations with a
# bias field and noise, at 2 mm in a box around the structures: three training subjects and two
# held-out ones. The test trains a two-stage cascade ("-r 1"), assembles the model directory,
# segments each held-out subject and requires for each structure a Dice overlap with the truth
# of at least the calibrated bound; every output has the input's size, is 0 outside the
# models' sub-volume box and carries the original label values. A second training must write
# the same classifier files byte for byte. Unusable training sources, a reused training
# directory holding label volumes of an earlier run and an output name of another format are
# refused with status 1.
set -euo pipefail

build=${1:?usage: run_segmira_e2e.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
# Calibrated on the held-out subjects of 8 sample sets drawn from other seeds (16 subjects,
# 32 structure segmentations, median 0.866; 29 of them at 0.79 or more, the others 0.643,
# 0.702 and 0.768): see README.md. The set of this test measures left 0.8948 and 0.8106,
# right 0.8455 and 0.8743, the same in optimised and sanitizer builds.
readonly min_dice=0.78
readonly stages=2
segmira=$build/segmentation/segmira-gmm
make_samples=$build/tools/seg_sample/make_seg_samples
label_dice=$build/tools/sample_atlas/label_dice
assemble=$source_dir/scripts/assemble-model-dir.sh
for program in "$segmira" "$make_samples" "$label_dice"; do
  if [ ! -x "$program" ]; then
    echo "FAIL: $program is missing (build the tree first)"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/segmira_e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

data=$work/data
"$make_samples" --voxel 2 --crop --margin 50 --training 3 --heldout 2 --structures putamen "$data" \
  >"$work/samples.log"
labels=$(cut -d' ' -f1 "$data/structures.txt" | paste -sd,)
structures=$(wc -l <"$data/structures.txt")

# run NAME ARGS...: segmira-gmm with its output in work/NAME.log; sets $status and $elapsed.
run() {
  local name=$1 start
  shift
  start=$(now_ms)
  status=0
  "$segmira" "$@" >"$work/$name.log" 2>&1 || status=$?
  elapsed=$(($(now_ms) - start))
  echo "$name: exit status $status after $elapsed ms"
}

# check_training NAME: the training into work/NAME ended with status 0 and wrote every stage.
check_training() {
  if [ "$status" -ne 0 ]; then
    fail "$1: training exit status $status"
    tail -n 20 "$work/$1.log"
    return
  fi
  for ((s = 1; s <= stages; s++)); do
    [ -f "$work/$1/$s/clf" ] || fail "$1: no classifier $1/$s/clf"
  done
}

# Two trainings of the cascade side by side (the second only has to give the same classifiers).
run training-again -r 1 "$data/train" "$work/training-again" -n "$structures" -t "$stages" \
  >"$work/training-again.status" &
again=$!
run training -r 1 "$data/train" "$work/training" -n "$structures" -t "$stages"
check_training training
if [ -f "$work/training/1/clf" ]; then
  "$assemble" "$work/training" "$work/model" >/dev/null || fail "the model directory was not assembled"
fi
for subject in "$data"/heldout/*.brain.img; do
  name=$(basename "$subject" .brain.img)
  output=$work/heldout_$name.img
  run "segment-$name" "$subject" "$output" -m "$work/model"
  if [ "$status" -ne 0 ]; then
    fail "segment-$name: exit status $status"
    tail -n 20 "$work/segment-$name.log"
    continue
  fi
  /usr/bin/python3 "$here/check_labels.py" "$output" "${subject%.img}.hdr" "$work/model" \
    || fail "segment-$name: the output does not fit the input and the models"
  "$label_dice" "$output" "$data/heldout/$name.label.img" --labels "$labels" --min "$min_dice" \
    || fail "segment-$name: a Dice overlap is below $min_dice"
done

# The second training writes the same classifiers.
wait "$again" || true
cat "$work/training-again.status"
status=$(sed -n 's/^training-again: exit status \([0-9]*\) .*/\1/p' "$work/training-again.status")
status=${status:-1}
check_training training-again
for ((s = 1; s <= stages; s++)); do
  cmp -s "$work/training/$s/clf" "$work/training-again/$s/clf" \
    || fail "the classifiers of stage $s of two trainings differ"
done

# refused NAME MESSAGE ARGS...: status 1 and the message.
refused() {
  local name=$1 message=$2
  shift 2
  run "$name" "$@"
  [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
  grep -qF -- "$message" "$work/$name.log" || fail "$name: no message \"$message\""
}
broken=$work/broken
mkdir "$broken"
cp "$data"/train/0.* "$data"/train/1.brain.* "$broken/"
refused missing-label "corresponding label file $broken/1.label.img doesn't exist" \
  -r 1 "$broken" "$work/refused-missing" -n "$structures" -t "$stages"
cp "$data"/train/1.label.* "$broken/"
refused stale-labels "holds I00002_label.3dm from an earlier run" \
  -r 1 "$broken" "$work/training" -n "$structures" -t "$stages"
refused other-format "a label volume is written as .3dm, .img or .hdr" \
  "$data/heldout/3.brain.img" "$work/labels.nii" -m "$work/model"
[ ! -e "$work/labels.nii" ] || fail "other-format: an output was written"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "segmira-gmm end to end: all checks passed"
