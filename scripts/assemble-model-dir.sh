#!/usr/bin/env bash
# Assembles a model directory for segmira-gmm from a training directory written by
# "segmira-gmm -r 1":
#   scripts/assemble-model-dir.sh TRAINING_DIR MODEL_DIR
#
# The segmentation reads its models from MODEL_DIR/appearance. This copies there
#   TRAINING_DIR/setting.txt, label_mapping.txt, atlas.3dm, known.3dm,
#   mri_intensity_template.3dm, mri_intensity_common.3dm   (same names)
#   TRAINING_DIR/1/clf                                      -> clf   (auto-context stage 1)
#   TRAINING_DIR/S/clf, S = 2 .. 20                         -> clf<S-1>
# The stages must be numbered from 1 without a gap, and the training run must have completed:
# a run leaves training-run.lock in TRAINING_DIR until every stage is written, and a stage
# classifier is named clf.part until it is complete. MODEL_DIR/appearance must not exist yet
# or be empty: the segmentation runs every stage file it finds there, so stage files of an
# older model would be mixed into the new one.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TRAINING_DIR MODEL_DIR" >&2
  exit 2
fi
train=$1
appearance=$2/appearance
readonly most_stages=20

if [ -e "$train/training-run.lock" ]; then
  echo "$train holds training-run.lock: its training run did not complete (interrupted, failed" \
       "or still running); train into it again before assembling a model" >&2
  exit 1
fi
for partial in "$train"/*/clf.part; do
  if [ -e "$partial" ]; then
    echo "$partial is a classifier that was never completed: train into $train again" >&2
    exit 1
  fi
done
for name in setting.txt label_mapping.txt atlas.3dm known.3dm mri_intensity_template.3dm \
            mri_intensity_common.3dm 1/clf; do
  if [ ! -f "$train/$name" ]; then
    echo "$train/$name is missing: is $train a trained training directory?" >&2
    exit 1
  fi
done
stages=0
while [ -f "$train/$((stages + 1))/clf" ]; do
  stages=$((stages + 1))
done
for stage_file in "$train"/*/clf; do
  stage=$(basename "$(dirname "$stage_file")")
  if [[ $stage =~ ^[1-9][0-9]{0,8}$ ]] && [ "$stage" -gt "$stages" ]; then
    echo "$stage_file has no stage $((stages + 1)) before it ($train/$((stages + 1))/clf is" \
         "missing): the stages must be numbered from 1 without a gap" >&2
    exit 1
  fi
done
if [ "$stages" -gt "$most_stages" ]; then
  echo "$train holds $stages stages; a model directory holds at most $most_stages" >&2
  exit 1
fi
if [ -e "$appearance" ] && [ -n "$(ls -A "$appearance")" ]; then
  echo "$appearance already holds files: remove it or choose another model directory" >&2
  exit 1
fi

mkdir -p "$appearance"
cp "$train/setting.txt" "$train/label_mapping.txt" "$train/atlas.3dm" "$train/known.3dm" \
   "$train/mri_intensity_template.3dm" "$train/mri_intensity_common.3dm" "$appearance/"
cp "$train/1/clf" "$appearance/clf"
for ((s = 2; s <= stages; s++)); do
  cp "$train/$s/clf" "$appearance/clf$((s - 1))"
done
echo "model directory $2: $stages auto-context stages"
