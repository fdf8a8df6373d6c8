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
# A link among those names that leads nowhere is refused naming where it leads, never taken for
# a missing file. The stages must be numbered from 1 without a gap, and the training run must
# have completed:
# a run leaves training-run.lock in TRAINING_DIR until every stage is written, and a stage
# classifier is named clf.part until it is complete. MODEL_DIR/appearance must not exist yet
# or be an empty folder: the segmentation runs every stage file it finds there, so stage files
# of an older model would be mixed into the new one. The folder that is to hold MODEL_DIR must
# exist (it is not made, as a training does not make the parent of its directory), and
# MODEL_DIR, when it exists, must be a folder.
#
# The model is built in a hidden temporary folder beside its final place and renamed into
# place when every file is copied. The script holds a lock (flock) on that folder for as long as
# it lives and marks it as its own (a file .assemble-model-run in it); a later run clears the
# temporary folders beside the model that no process holds (those of killed runs) when they
# have exactly that shape (.assemble-model.PID.RANDOM, the mark in it), never a user's folder
# of another shape, and never one that holds the training directory. The signal handlers are set before anything is made: an
# interrupted (SIGINT, SIGTERM, SIGHUP: it dies of the signal, which a shell shows as status
# 130, 143, 129) or failed assembly removes the
# temporary folder and leaves no model directory, or the earlier empty one as it was, and says
# so; a signal that comes once the model is in place says that the model is complete. A
# file-size limit makes a copy fail with a message (SIGXFSZ is ignored) instead of ending the
# script half way.
#
# For the tests that interrupt an assembly: ASSEMBLE_MODEL_TEST_PAUSE=PIPE, a named pipe the
# test made and holds open for writing, pauses at one step until the test writes a line into the
# pipe (or closes it), however long that takes; a signal ends the pause at once. The step is
# ASSEMBLE_MODEL_TEST_PAUSE_AT: "start" (the handlers set, nothing made), "staged" (the temporary
# folder made), "copied" (after each copied file, the default: each pause takes a line of its
# own), "all-copied" (every file copied, before the training directory is checked again) or
# "placed" (the model renamed into place); ASSEMBLE_MODEL_TEST_MARK=FILE gets the step's name
# appended when the pause begins. Unset, or naming anything but a named pipe, nothing pauses.
#
# After copying, the training directory is checked again: a training that started in it while
# the files were copied (its lock file, a partial or an added stage classifier) or a copied file
# that no longer matches its source ends the assembly with status 1, its temporary folder
# removed, as the copies could mix two trainings.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TRAINING_DIR MODEL_DIR" >&2
  exit 2
fi
train=$1
model=$2
# An empty name names no folder (MODEL_DIR '' would build the model in the current folder).
for role in "training directory:$train" "model directory:$model"; do
  if [ -z "${role#*:}" ]; then
    echo "the ${role%%:*} is given as an empty name: give the name of a folder; nothing was" \
         "assembled" >&2
    exit 1
  fi
done
appearance=$model/appearance
readonly most_stages=20

# The temporary folder is named before it is made, so that a signal at any moment finds it.
staging=
staging_made=
staging_lock=
renaming=
reported=

# True once the finished temporary folder was renamed into place: the model is complete.
model_in_place() {
  [ -n "$renaming" ] && [ ! -e "$staging" ]
}
cleanup() {
  if [ -n "$staging_made" ] && [ -e "$staging" ]; then
    rm -rf -- "$staging"
  fi
}
on_exit() {
  local status=$?
  cleanup
  if [ "$status" -ne 0 ] && [ -z "$reported" ]; then
    echo "assembly failed: nothing was assembled into $model" >&2
  fi
}
interrupted() {
  reported=1
  local fate=": nothing was assembled into $model"
  if model_in_place; then
    fate=" after the model was complete: $model holds the whole model"
  fi
  cleanup
  echo "assembly interrupted ($1)$fate" >&2
  # Dies of the signal itself, so that a calling shell stops its loop as well; the status is
  # the fallback where the signal was ignored when the script started.
  trap - EXIT "$1"
  kill -s "${1#SIG}" "$$"
  exit "$2"
}
# fail MESSAGE...: ends with status 1, saying that nothing was assembled.
fail() {
  reported=1
  echo "$*; nothing was assembled into $model" >&2
  exit 1
}
trap on_exit EXIT
trap 'interrupted SIGINT 130' INT
trap 'interrupted SIGTERM 143' TERM
trap 'interrupted SIGHUP 129' HUP
# Past a file-size limit cp gets EFBIG and says so, instead of the signal ending everything.
trap '' XFSZ

pause_pipe=${ASSEMBLE_MODEL_TEST_PAUSE:-}
if [ -n "$pause_pipe" ] && { [ -L "$pause_pipe" ] || [ ! -p "$pause_pipe" ]; }; then
  pause_pipe=
fi
pause_at=${ASSEMBLE_MODEL_TEST_PAUSE_AT:-copied}
pause_from=
# test_pause STEP: the tests' pause at one step, marked in the mark file. It waits in read for a
# line from the test's pipe (or its end), with no time limit, as only the test knows when it has
# done what it came to do; no job is started that bash could report on. A signal ends a read at
# once and runs its trap, but one that comes just before a read begins is only seen when that
# read ends: so each read ends after a second and the wait goes on with the next, which takes
# such a signal then. The pipe is opened (once; the test holds it open for writing, so this does
# not block) before the mark, as the test releases or signals the script once it sees the mark.
test_pause() {
  if [ -z "$pause_pipe" ] || [ "$1" != "$pause_at" ]; then
    return 0
  fi
  if [ -z "$pause_from" ]; then
    exec {pause_from}<"$pause_pipe"
  fi
  if [ -n "${ASSEMBLE_MODEL_TEST_MARK:-}" ]; then
    echo "$1" >>"$ASSEMBLE_MODEL_TEST_MARK"
  fi
  local status=142
  while [ "$status" -gt 128 ]; do
    status=0
    read -r -t 1 -u "$pause_from" _ || status=$?
  done
}
test_pause start

# A name that exists is never read as missing: a link that leads nowhere (the training's lock, a
# file the model is made of, a stage classifier, whose loss would shorten the cascade) is named
# with where it leads.
for name in "$train/training-run.lock" "$train"/{setting.txt,label_mapping.txt,atlas.3dm} \
            "$train"/{known.3dm,mri_intensity_template.3dm,mri_intensity_common.3dm} \
            "$train"/*/clf; do
  if [ -L "$name" ] && [ ! -e "$name" ]; then
    fail "$name leads to $(readlink -- "$name"), which does not exist"
  fi
done
if [ -e "$train/training-run.lock" ]; then
  fail "$train holds training-run.lock: its training run did not complete (interrupted, failed" \
       "or still running); train into it again before assembling a model"
fi
for partial in "$train"/*/clf.part; do
  if [ -e "$partial" ]; then
    fail "$partial is a classifier that was never completed: train into $train again"
  fi
done
for name in setting.txt label_mapping.txt atlas.3dm known.3dm mri_intensity_template.3dm \
            mri_intensity_common.3dm 1/clf; do
  if [ ! -f "$train/$name" ]; then
    fail "$train/$name is missing: is $train a trained training directory?"
  fi
done
stages=0
while [ -f "$train/$((stages + 1))/clf" ]; do
  stages=$((stages + 1))
done
for stage_file in "$train"/*/clf; do
  # Cut from the path itself: a command substitution would drop a trailing newline of the name.
  stage_dir=${stage_file%/clf}
  stage=${stage_dir##*/}
  if [[ $stage =~ ^[1-9][0-9]{0,8}$ ]] && [ "$stage" -gt "$stages" ]; then
    fail "$stage_file has no stage $((stages + 1)) before it ($train/$((stages + 1))/clf is" \
         "missing): the stages must be numbered from 1 without a gap"
  fi
done
if [ "$stages" -gt "$most_stages" ]; then
  fail "$train holds $stages stages; a model directory holds at most $most_stages"
fi

# The folder that holds the model, every character of its name kept: a command substitution
# drops trailing newlines, so a mark follows dirname's output and is cut off again.
parent=$(dirname -- "$model" && echo .)
parent=${parent%$'\n.'}
if [ ! -d "$parent" ]; then
  fail "the folder $parent that is to hold $model does not exist: make it first"
fi
if [ -e "$model" ] && [ ! -d "$model" ]; then
  fail "$model exists and is not a folder: remove it or choose another model directory"
fi
if [ -e "$appearance" ] && [ ! -d "$appearance" ]; then
  fail "$appearance exists and is not a folder: remove it or choose another model directory"
fi
if [ -d "$appearance" ] && [ -n "$(ls -A -- "$appearance")" ]; then
  fail "$appearance already holds files: remove it or choose another model directory"
fi

# A new model directory is built whole beside itself; into an existing one only appearance/ is
# built (beside the empty appearance/ it may hold).
if [ -d "$model" ]; then
  build_in=$model
else
  build_in=$parent
fi
# The mark a run writes into its temporary folder: a folder without it (a user's, whatever its
# name) is never taken for a killed run's.
readonly staging_mark_name=.assemble-model-run
readonly staging_mark_text="a temporary folder of scripts/assemble-model-dir.sh"
# is_staging_of_a_run FOLDER: FOLDER has the exact shape a run makes (.assemble-model.PID.RANDOM,
# a folder of this user, no link) and holds the mark a run writes.
is_staging_of_a_run() {
  local mark=$1/$staging_mark_name
  [[ ${1##*/} =~ ^\.assemble-model\.[0-9]+\.[0-9]+$ ]] && [ ! -L "$1" ] && [ -d "$1" ] &&
    [ -O "$1" ] && [ ! -L "$mark" ] && [ -f "$mark" ] &&
    [ "$(head -c 200 -- "$mark")" = "$staging_mark_text" ]
}
# on_the_way_to_training FOLDER: FOLDER is the training directory or a folder on the way to it,
# as given or where its links lead.
on_the_way_to_training() {
  local way
  for way in "$train" "$(realpath -m -- "$train")"; do
    while [ -n "$way" ]; do
      if [ "$way" -ef "$1" ]; then
        return 0
      fi
      [[ $way == */* ]] || break
      way=${way%/*}
    done
  done
  return 1
}
# clear_stale_staging FOLDER: removes the temporary folders of earlier runs in FOLDER that no
# process holds locked (runs that were killed). Each is removed while this run holds its lock;
# one that holds the training directory stays, in one line.
clear_stale_staging() {
  local stale held
  for stale in "$1"/.assemble-model.*; do
    if ! is_staging_of_a_run "$stale" || ! { exec {held}<"$stale"; } 2>/dev/null; then
      continue
    fi
    if flock -n "$held"; then
      if on_the_way_to_training "$stale"; then
        echo "left the stale folder $stale in place: the training directory $train is in it"
      else
        rm -rf -- "$stale"
      fi
    fi
    exec {held}<&-
  done
}
# make_staging: makes this run's temporary folder in $build_in and locks it. A name another
# process made first, or a new folder a run clearing stale folders at the same moment takes
# before it is locked and removes: then another name is tried.
make_staging() {
  local _ why
  for _ in 1 2 3 4 5 6 7 8; do
    staging=$build_in/.assemble-model.$$.$RANDOM$RANDOM
    staging_made=1
    if ! why=$(mkdir -- "$staging" 2>&1); then
      staging_made=
      if [ -e "$staging" ] || [ -L "$staging" ]; then
        continue  # not this run's folder: it is left as it is
      fi
      printf '%s\n' "$why" >&2
      fail "cannot make the temporary folder $staging beside the model"
    fi
    if { exec {staging_lock}<"$staging"; } 2>/dev/null; then
      if flock -n "$staging_lock" && [ "/dev/fd/$staging_lock" -ef "$staging" ]; then
        printf '%s' "$staging_mark_text" >"$staging/$staging_mark_name" ||
          fail "cannot mark the temporary folder $staging"
        return 0
      fi
      exec {staging_lock}<&-
    fi
    # Not this run's folder any more, or still held by the run that is removing it.
    rmdir -- "$staging" 2>/dev/null || true
  done
  staging_made=
  fail "cannot make and lock a temporary folder beside the model in $build_in"
}
clear_stale_staging "$parent"
if [ -d "$model" ]; then
  clear_stale_staging "$model"
fi
make_staging
test_pause staged
if [ "$build_in" = "$parent" ]; then
  staged_appearance=$staging/appearance
  mkdir -- "$staged_appearance" || fail "cannot make $staged_appearance"
else
  staged_appearance=$staging
fi

# copy FROM TO: one file of the model.
copied_from=()
copied_to=()
copy() {
  if ! cp -- "$1" "$staged_appearance/$2"; then
    fail "cannot copy $1 into the model (see the message above)"
  fi
  copied_from+=("$1")
  copied_to+=("$2")
  test_pause copied
}
# check_unchanged_since_copy: the training directory still holds the completed run the copies
# came from: no training holds it, no stage was added and every copy matches its source.
check_unchanged_since_copy() {
  local i partial
  if [ -e "$train/training-run.lock" ]; then
    fail "a training started in $train while the model was copied from it (it holds" \
         "training-run.lock); assemble again once that training has completed"
  fi
  for partial in "$train"/*/clf.part; do
    if [ -e "$partial" ]; then
      fail "a training started in $train while the model was copied from it ($partial);" \
           "assemble again once that training has completed"
    fi
  done
  if [ -e "$train/$((stages + 1))/clf" ]; then
    fail "$train gained stage $((stages + 1)) while the model was copied from it; assemble" \
         "again once no training runs in it"
  fi
  for ((i = 0; i < ${#copied_from[@]}; i++)); do
    if ! cmp -s -- "${copied_from[i]}" "$staged_appearance/${copied_to[i]}"; then
      fail "${copied_from[i]} changed while the model was copied from $train; assemble again" \
           "once no training runs in it"
    fi
  done
}
for name in setting.txt label_mapping.txt atlas.3dm known.3dm mri_intensity_template.3dm \
            mri_intensity_common.3dm; do
  copy "$train/$name" "$name"
done
copy "$train/1/clf" clf
for ((s = 2; s <= stages; s++)); do
  copy "$train/$s/clf" "clf$((s - 1))"
done
test_pause all-copied
check_unchanged_since_copy
if [ "$build_in" = "$parent" ]; then
  place=$model
else
  # rename(2) replaces an empty appearance/ in one step.
  place=$appearance
fi
# The copies reach the disk before the rename, and the rename after it, so that a power cut
# leaves the earlier state or the whole model.
sync -- "$staged_appearance"/* "$staged_appearance" ||
  fail "cannot flush the model's files to the disk"
# The mark goes before the rename, as the folder becomes the model (a run killed in between
# leaves an unmarked folder, which no later run removes).
rm -f -- "$staging/$staging_mark_name"
renaming=1
if ! mv -T -- "$staging" "$place"; then
  model_in_place || fail "cannot rename the model into place"
fi
sync -- "$build_in" || true
test_pause placed
echo "model directory $model: $stages auto-context stages"
