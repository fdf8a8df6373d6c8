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
#
# The model is built in a temporary folder beside its final place and renamed into place when
# every file is copied: an interrupted (SIGINT, SIGTERM, SIGHUP) or failed assembly removes the
# temporary folder and leaves no model directory, or the earlier empty one as it was.
# ASSEMBLE_MODEL_TEST_PAUSE=SECONDS (at most 30) pauses after each copied file, for the tests
# that interrupt an assembly.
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

model=$2
parent=$(dirname -- "$model")
mkdir -p -- "$parent"
# A new model directory is built whole beside itself; into an existing one only appearance/ is
# built (beside the empty appearance/ it may hold).
if [ -d "$model" ]; then
  build_in=$model
else
  build_in=$parent
fi
staging=$(mktemp -d "$build_in/.assemble-model.XXXXXX")
pause_pid=
cleanup() {
  if [ -n "$pause_pid" ]; then
    kill "$pause_pid" 2>/dev/null || true
  fi
  rm -rf -- "$staging"
}
interrupted() {
  cleanup
  echo "assembly interrupted ($1): nothing was assembled into $model" >&2
  exit "$2"
}
trap cleanup EXIT
trap 'interrupted SIGINT 130' INT
trap 'interrupted SIGTERM 143' TERM
trap 'interrupted SIGHUP 129' HUP
# mktemp makes the folder private; the model's folders get the modes mkdir gives.
chmod "$(printf '%o' $((0777 & ~$(umask))))" "$staging"
if [ "$build_in" = "$parent" ]; then
  staged_appearance=$staging/appearance
  mkdir -- "$staged_appearance"
else
  staged_appearance=$staging
fi

pause=${ASSEMBLE_MODEL_TEST_PAUSE:-0}
if ! [[ $pause =~ ^[0-9]+$ ]] || [ "$pause" -gt 30 ]; then
  pause=0
fi
# copy FROM TO: one file of the model; the pause (tests only) can be interrupted.
copy() {
  cp -- "$1" "$staged_appearance/$2"
  if [ "$pause" -gt 0 ]; then
    sleep "$pause" &
    pause_pid=$!
    wait "$pause_pid"
    pause_pid=
  fi
}
for name in setting.txt label_mapping.txt atlas.3dm known.3dm mri_intensity_template.3dm \
            mri_intensity_common.3dm; do
  copy "$train/$name" "$name"
done
copy "$train/1/clf" clf
for ((s = 2; s <= stages; s++)); do
  copy "$train/$s/clf" "clf$((s - 1))"
done
if [ "$build_in" = "$parent" ]; then
  mv -T -- "$staging" "$model"
else
  # rename(2) replaces an empty appearance/ in one step.
  mv -T -- "$staging" "$appearance"
fi
trap - EXIT INT TERM HUP
echo "model directory $2: $stages auto-context stages"
