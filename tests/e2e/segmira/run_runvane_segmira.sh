#!/usr/bin/env bash
# The pipeline driver with the real segmentation program:
#   run_runvane_segmira.sh BUILD_DIR
# BUILD_DIR holds runvane/runvane, segmentation/segmira, tests/runvane/runvane_standin,
# tools/seg_sample/make_seg_samples and tools/sample_atlas/label_dice.
#
# A program directory gets runvane, the plain segmira installed as "segmira.exec" and the
# stand-in module program as "Calvex.exec" (skull stripping: it copies its input). segmira
# trains a tiny one-stage model (the template subject, left and right putamen, 2 mm, a box
# with 10 mm around them); runvane then runs skull stripping and segmentation on a testing
# directory of two sample subjects. Required: status 0, and in the output directory for each
# subject its label volume, the same bytes as segmira gives when run by hand on the subject,
# of the subject's size and with the model's label values. A testing directory whose volume the
# model's box does not fit makes segmira fail: runvane stops with status 1 and writes nothing.
# A stray volume path among segmira's extra arguments, or "-r 1" among them, is refused by
# runvane before any module runs: status 1, and that volume, the output and the temporary
# directory stay untouched. segmira.exec as a wrapper script around the real segmira (in the
# foreground, or in the background with `wait`), runvane killed or interrupted while it runs:
# no process of the run lives on and nothing is written afterwards; the same when the wrapper
# kills the module's keeper ("kill -9 $PPID") once segmira runs, and the line says what became of
# each earlier file. A segmira on the tiny model ends well within a second, so the test makes it
# last: the wrapper waits for the test's word before it starts segmira, and the test, outside the
# run, holds the lock every program takes to write the output (taken once runvane has started
# its module), so that segmira waits for it at its commit until the test has acted. Every wait
# is for a state (segmira waiting, the run's processes gone), found by this run's own folder and
# given up once the run has ended, so that copies of the test can run at once.
set -euo pipefail

build=${1:?usage: run_runvane_segmira.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=segmira_e2e_lib.sh
source "$here/segmira_e2e_lib.sh"
# shellcheck source-path=SCRIPTDIR source=../patience.sh
source "$here/../patience.sh"
segmira=$build/segmentation/segmira
runvane=$build/runvane/runvane
standin=$build/tests/runvane/runvane_standin
require_programs "$segmira" "$runvane" "$standin" "$build/tools/seg_sample/make_seg_samples"

work=$(mktemp -d "${TMPDIR:-/tmp}/runvane_segmira.XXXXXX")
trap 'rm -rf "$work"' EXIT

train_tiny_model "runvane with segmira"

# The program directory: runvane itself (it works from its own directory, so a copy, not a
# link), the real segmentation program and the stand-in.
bin=$work/bin
mkdir -p "$bin" "$work/testing" "$work/out" "$work/tmp"
cp "$runvane" "$bin/runvane"
ln -s "$segmira" "$bin/segmira.exec"
ln -s "$standin" "$bin/Calvex.exec"
printf '%s\nSKULL_STRIP 1 .\nSEGMIRA 1 -s 0.5\n' "$work/model" >"$bin/config.txt"
subjects=()
for volume in "$work"/data/heldout/*.brain.img; do
  name=subject$(basename "$volume" .brain.img)
  cp "$volume" "$work/testing/$name.img"
  cp "${volume%.img}.hdr" "$work/testing/$name.hdr"
  subjects+=("$name")
done

run "$bin/runvane" runvane "$bin/config.txt" "$work/testing" "$work/out" "$work/tmp"
if [ "$status" -ne 0 ]; then
  fail "runvane: exit status $status"
  tail -n 20 "$work/runvane.log"
fi
grep -qF " segmira.exec " "$work/runvane.log" || fail "runvane did not start segmira.exec"
for name in "${subjects[@]}"; do
  output=$work/out/${name}_OUT.img
  if [ ! -f "$output" ] || [ ! -f "${output%.img}.hdr" ]; then
    fail "$name: no label volume ${name}_OUT.img/.hdr in the output directory"
    continue
  fi
  run "$segmira" "by-hand-$name" "$work/testing/$name.img" "$work/$name-by-hand.img" -m "$work/model" -s 0.5
  cmp -s "$output" "$work/$name-by-hand.img" \
    || fail "$name: the pipeline's labels differ from segmira's own on the same subject"
  check_output "$output" "$work/testing/$name.img" "$work/model" \
    || fail "$name: the output does not fit the subject and the model"
done

# A volume the model's box does not fit: segmira fails, the run stops with status 1.
mkdir -p "$work/testing-small" "$work/out-small"
/usr/bin/python3 - "$work/testing-small/small" <<'EOF'
import struct
import sys
# An Analyze 7.5 pair of 8 x 8 x 8 signed 16-bit voxels of 100.
header = bytearray(348)
struct.pack_into("<i", header, 0, 348)
struct.pack_into("<i", header, 32, 16384)
header[38] = ord("r")
struct.pack_into("<8h", header, 40, 3, 8, 8, 8, 1, 0, 0, 0)
struct.pack_into("<hh", header, 70, 4, 16)
struct.pack_into("<4f", header, 76, 0.0, 2.0, 2.0, 2.0)
with open(sys.argv[1] + ".hdr", "wb") as f:
    f.write(header)
with open(sys.argv[1] + ".img", "wb") as f:
    f.write(struct.pack("<512h", *([100] * 512)))
EOF
run "$bin/runvane" runvane-failing "$bin/config.txt" "$work/testing-small" "$work/out-small" "$work/tmp"
[ "$status" -eq 1 ] || fail "runvane-failing: exit status $status, expected 1"
grep -qF "segmira.exec fail!" "$work/runvane-failing.log" || fail "runvane-failing: no \"segmira.exec fail!\""
[ -z "$(ls -A "$work/out-small")" ] || fail "runvane-failing: something was written to the output directory"

# A stray path among segmira's extra arguments, and segmira asked to train: runvane refuses the
# configuration before any module runs, so not even the skull stripping writes a temporary, the
# stray volume stays as it was and no folder or lock appears in the output directory.
stray=$work/stray/${subjects[0]}
mkdir -p "$work/stray"
cp "$work/testing/${subjects[0]}.img" "$stray.img"
cp "$work/testing/${subjects[0]}.hdr" "$stray.hdr"
for case in stray train; do
  mkdir -p "$work/out-$case" "$work/tmp-$case"
done
printf '%s\nSKULL_STRIP 1 .\nSEGMIRA 1 -s 0.5 %s\n' "$work/model" "$stray.img" >"$bin/config-stray.txt"
printf '%s\nSKULL_STRIP 1 .\nSEGMIRA 1 -r 1 -n 2 -t 1\n' "$work/model" >"$bin/config-train.txt"
declare -A refusal=(
  [stray]="SEGMIRA's arguments hold \"$stray.img\", which is no option"
  [train]="SEGMIRA's arguments hold -r: runvane runs segmira to segment each volume"
)
for case in stray train; do
  run "$bin/runvane" "runvane-$case" "$bin/config-$case.txt" "$work/testing" "$work/out-$case" "$work/tmp-$case"
  [ "$status" -eq 1 ] || fail "runvane-$case: exit status $status, expected 1"
  grep -qF -- "${refusal[$case]}" "$work/runvane-$case.log" || fail "runvane-$case: no refusal message"
  ! grep -qF "Calvex.exec" "$work/runvane-$case.log" || fail "runvane-$case: a module was run"
  [ -z "$(ls -A "$work/out-$case")" ] || fail "runvane-$case: something was written to the output directory"
  [ -z "$(ls -A "$work/tmp-$case")" ] || fail "runvane-$case: something was written to the temporary directory"
done
for suffix in img hdr; do
  cmp -s "$stray.$suffix" "$work/testing/${subjects[0]}.$suffix" \
    || fail "runvane-stray: the stray path $stray.$suffix was written"
done

# segmira.exec as a wrapper script around the real segmira, in the foreground and in the
# background with `wait`; runvane killed (SIGKILL) or interrupted (SIGINT, which a background job
# of a script ignores) while segmira runs (waiting for the lock of its output, which the test
# holds). Afterwards the run's processes end (what
# runvane's death leaves, its module's keeper kills), nothing in the output directory changes
# from runvane's end until then and for 3 s more, and the earlier result stays byte for byte.
# segmira_runs TEXT: a process of segmira itself runs with TEXT in its command line.
segmira_runs() {
  local each
  for each in $(run_processes "$1"); do
    [ "$(readlink "/proc/$each/exe" 2>/dev/null)" != "$(readlink -f "$segmira")" ] || return 0
  done
  return 1
}
# segmira_waits LOG TEXT: segmira, with TEXT in its command line, runs and has said in LOG that
# it waits for the lock of its output.
segmira_waits() {
  grep -qF "waiting for another run writing " "$1" && segmira_runs "$2"
}
# The wrapper's first lines: it says it has started (CASE.started) and waits for a line through
# the named pipe CASE.go, which the test holds open (so the wrapper's open never waits).
gate() {
  printf 'echo started >"%s"\nread -r _ <"%s"' "$work/$1.started" "$work/$1.go"
}
# open_gate CASE: makes the case's pipe and holds it open in go_fd.
open_gate() {
  mkfifo "$work/$1.go"
  exec {go_fd}<>"$work/$1.go"
}
# hold_then_release CASE PID: once the case's wrapper has started (runvane, PID, has looked at
# the output's locks by then), takes the lock of the output's header (outside the run: nothing
# runvane ends lets it go) and lets the wrapper start segmira.
hold_then_release() {
  wait_while_running "$1: the wrapper started" "$2" test -e "$work/$1.started" \
    || fail "$1: the wrapper was not seen starting: $(tail -n 5 "$work/$1.log")"
  exec {lock_fd}>>"$work/out-$1/.${subjects[0]}_OUT.hdr.lock"
  flock "$lock_fd"
  echo go >&"$go_fd"
}
# no_segmira TEXT: no process of segmira itself runs with TEXT in its command line.
no_segmira() {
  ! segmira_runs "$1"
}
# let_go CASE: once no segmira of the case runs, removes the lock and the pipe and lets them go.
let_go() {
  wait_until "$1: the end of segmira" no_segmira "$work/out-$1/" \
    || fail "$1: segmira outlived the run"
  # Removed while held, as every holder of such a lock does, so that a run waiting for it
  # retries on the file then there.
  rm -f "$work/out-$1/.${subjects[0]}_OUT.hdr.lock" "$work/$1.go"
  exec {lock_fd}>&- {go_fd}>&-
}
mkdir -p "$work/testing-one"
cp "$work/testing/${subjects[0]}.img" "$work/testing/${subjects[0]}.hdr" "$work/testing-one/"
for how in foreground background; do
  for signal in KILL INT; do
    case=wrapped-$how-$signal
    wrapbin=$work/bin-$case
    mkdir -p "$wrapbin" "$work/out-$case" "$work/tmp-$case"
    cp "$runvane" "$wrapbin/runvane"
    ln -s "$standin" "$wrapbin/Calvex.exec"
    cp "$bin/config.txt" "$wrapbin/config.txt"
    if [ "$how" = foreground ]; then
      printf '#!/bin/bash\n%s\n"%s" "$@"\n' "$(gate "$case")" "$segmira" >"$wrapbin/segmira.exec"
    else
      printf '#!/bin/bash\n%s\n"%s" "$@" &\nwait\n' "$(gate "$case")" "$segmira" >"$wrapbin/segmira.exec"
    fi
    chmod +x "$wrapbin/segmira.exec"
    earlier=$work/out-$case/${subjects[0]}_OUT
    printf 'an earlier result' >"$earlier.img"
    printf 'an earlier header' >"$earlier.hdr"
    open_gate "$case"
    # Job control on, so that the background job does not start with SIGINT ignored; and the
    # stopping signals' default actions restored, which a script started from nohup or as a
    # background job itself cannot do for its children.
    set -m
    "$source_dir/tests/support/default_signals.py" "$wrapbin/runvane" "$wrapbin/config.txt" \
      "$work/testing-one" "$work/out-$case" "$work/tmp-$case" >"$work/$case.log" 2>&1 &
    pid=$!
    set +m
    hold_then_release "$case" "$pid"
    # The signal comes once segmira runs: the program itself (not the wrapper's shell before
    # it starts it) with this case's output directory among its arguments, waiting at its
    # commit.
    wait_while_running "$case: segmira waiting for its output's lock" "$pid" \
      segmira_waits "$work/$case.log" "$work/out-$case/" \
      || fail "$case: segmira was not seen waiting: $(tail -n 5 "$work/$case.log")"
    kill -"$signal" "$pid"
    let_go "$case"
    wait "$pid" || true
    before=$(ls -A "$work/out-$case"; cat "$work/out-$case"/* 2>/dev/null || true)
    wait_until "$case: the end of the run's processes" no_run_processes "$wrapbin/" "$work/out-$case/" \
      || fail "$case: a process of the run outlived runvane: $(run_processes "$wrapbin/" "$work/out-$case/" | paste -sd' ')"
    # A negative check: with the run's processes gone nothing may write, given time to.
    sleep 3
    after=$(ls -A "$work/out-$case"; cat "$work/out-$case"/* 2>/dev/null || true)
    [ "$before" = "$after" ] || fail "$case: the output directory changed after runvane ended"
    if [ "$signal" = INT ] && ! grep -qF "runvane interrupted (SIGINT)" "$work/$case.log"; then
      fail "$case: no line of the interruption"
    fi
    if [ "$(cat "$earlier.img")" != "an earlier result" ] \
      || [ "$(cat "$earlier.hdr")" != "an earlier header" ]; then
      fail "$case: the earlier result changed"
    fi
  done
done

# The module's keeper killed by the module itself ("kill -9 $PPID", as the out-of-memory killer
# may kill it) once the real segmira runs in the background of a wrapper (the wrapper waits
# until its child is segmira, no longer the shell that starts it, and marks the kill; segmira
# waits for the lock of its output, which the test holds until segmira has ended), an earlier
# result in place:
# runvane ends what the keeper left before it checks or names a file. Status 1, no process of
# the run lives once runvane has ended, nothing in the output directory changes afterwards (looked
# at 3 s apart), and
# each earlier file either stays as it was and is named as staying, or is gone and named among
# the removed ones.
case=keeper-killed
wrapbin=$work/bin-$case
mkdir -p "$wrapbin" "$work/out-$case" "$work/tmp-$case"
cp "$runvane" "$wrapbin/runvane"
ln -s "$standin" "$wrapbin/Calvex.exec"
cp "$bin/config.txt" "$wrapbin/config.txt"
# shellcheck disable=SC2016 # $! and $PPID are the wrapper's own: segmira and the keeper
printf '#!/bin/bash\n%s\n"%s" "$@" &\nuntil [ "$(readlink /proc/$!/exe)" = "%s" ] || ! kill -0 $!; do sleep 0.01; done\necho >"%s"\nkill -9 $PPID\nwait\n' \
  "$(gate "$case")" "$segmira" "$(readlink -f "$segmira")" "$work/$case.killed" >"$wrapbin/segmira.exec"
chmod +x "$wrapbin/segmira.exec"
earlier=$work/out-$case/${subjects[0]}_OUT
printf 'an earlier result' >"$earlier.img"
printf 'an earlier header' >"$earlier.hdr"
open_gate "$case"
"$wrapbin/runvane" "$wrapbin/config.txt" "$work/testing-one" "$work/out-$case" "$work/tmp-$case" \
  >"$work/$case.log" 2>&1 &
pid=$!
hold_then_release "$case" "$pid"
# The lock goes once the keeper is killed and runvane has ended segmira.
wait_while_running "$case: the keeper killed" "$pid" test -e "$work/$case.killed" \
  || fail "$case: the wrapper did not kill the keeper: $(tail -n 5 "$work/$case.log")"
let_go "$case"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "$case: exit status $status, expected 1"
grep -qF "segmira.exec could not be waited for" "$work/$case.log" \
  || fail "$case: no line of the module's lost end"
# runvane waited for what the keeper left: nothing of the run is left to write.
no_run_processes "$wrapbin/" "$work/out-$case/" \
  || fail "$case: a process of the module outlived runvane: $(run_processes "$wrapbin/" "$work/out-$case/" | paste -sd' ')"
# A negative check: nothing may write once runvane has ended, given time to.
before=$(ls -A "$work/out-$case"; cat "$work/out-$case"/* 2>/dev/null || true)
sleep 3
after=$(ls -A "$work/out-$case"; cat "$work/out-$case"/* 2>/dev/null || true)
[ "$before" = "$after" ] || fail "$case: the output directory changed after runvane ended"
staying=$(grep -o "earlier files this run did not write stay: .*" "$work/$case.log" || true)
removed=$(grep "^runvane removed what this run wrote for " "$work/$case.log" \
  | sed 's/; earlier files this run did not write stay: .*//' || true)
declare -A earlier_content=([img]="an earlier result" [hdr]="an earlier header")
for suffix in img hdr; do
  file=$earlier.$suffix
  if [ -e "$file" ]; then
    [ "$(cat "$file")" = "${earlier_content[$suffix]}" ] || fail "$case: $file changed and stays"
    [[ "$staying" == *"$file"* ]] || fail "$case: $file stays but the line does not say so"
  else
    [[ "$removed" == *"$file"* ]] || fail "$case: $file is gone but the line does not say so"
  fi
done

finish "runvane with segmira"
