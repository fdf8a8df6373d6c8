#!/usr/bin/env bash
# runvane never waits on itself, whatever starts its module's writer:
#   run_runvane_wrappers.sh BUILD_DIR
# BUILD_DIR holds runvane/runvane, segmentation/segmira, tools/seg_sample/make_seg_samples.
#
# segmira trains a tiny one-stage model (as in run_runvane_segmira.sh); runvane runs segmira on
# a testing directory of two sample subjects, once with the real segmira installed as
# "segmira.exec" (the reference), then with "segmira.exec" as each kind of wrapper users
# install: one that clears the environment (env -i), one that closes every inherited
# descriptor above 2, a Python wrapper (subprocess.call closes them too), one that starts segmira
# in a session of its own (setsid), and one that asks a daemon the test started before runvane
# (outside the run's processes) to run segmira. Each run ends with status 0 and outputs
# byte-identical to the reference, and the output directory holds nothing else.
#
# Then segmira run by hand into runvane's output name while runvane's module runs (after the
# module's segmira has written it, before the module fails): segmira never waits for runvane,
# runvane's line names the user's files as staying, and the output directory holds exactly them,
# the same bytes as segmira gives by hand.
#
# A runvane started by runvane's module into the same names stops at once with a line, never
# waiting for the runvane that started it.
#
# Every wait is for a state (a run ended, a file made), bounded by the test's deadline, so a run
# that waits on itself fails the test instead of hanging it.
set -euo pipefail

build=${1:?usage: run_runvane_wrappers.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2034 # read by segmira_e2e_lib.sh
source_dir=$(cd "$here/../../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=segmira_e2e_lib.sh
source "$here/segmira_e2e_lib.sh"
# shellcheck source-path=SCRIPTDIR source=../patience.sh
source "$here/../patience.sh"
segmira=$build/segmentation/segmira
runvane=$build/runvane/runvane
require_programs "$segmira" "$runvane" "$build/tools/seg_sample/make_seg_samples"

work=$(mktemp -d "${TMPDIR:-/tmp}/runvane_wrappers.XXXXXX")
daemon_pid=
cleanup() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

train_tiny_model "runvane with wrapped segmira"
mkdir -p "$work/testing" "$work/testing-one"
for volume in "$work"/data/heldout/*.brain.img; do
  name=subject$(basename "$volume" .brain.img)
  cp "$volume" "$work/testing/$name.img"
  cp "${volume%.img}.hdr" "$work/testing/$name.hdr"
done
first=$(basename "$(ls "$work"/testing/*.img | head -n 1)" .img)
cp "$work/testing/$first.img" "$work/testing/$first.hdr" "$work/testing-one/"

# program_dir CASE: a program directory of runvane (a copy: it works from its own directory) and
# its configuration. Every case writes into the same output directory (a header names where it
# was written), which is then moved to out-CASE.
program_dir() {
  mkdir -p "$work/bin-$1" "$work/out" "$work/tmp"
  cp "$runvane" "$work/bin-$1/runvane"
  printf '%s\nSEGMIRA 1 -s 0.5\n' "$work/model" >"$work/bin-$1/config.txt"
}

# keep_output CASE: the output directory becomes out-CASE.
keep_output() {
  mv "$work/out" "$work/out-$1"
}

# run_ended PID: the process has ended (it is a child of this script: a zombie counts as ended).
run_ended() {
  [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ] || ! kill -0 "$1" 2>/dev/null
}

# start_case CASE TESTING: runvane of CASE's program directory on TESTING, in the background;
# sets $pid.
start_case() {
  "$work/bin-$1/runvane" "$work/bin-$1/config.txt" "$2" "$work/out" "$work/tmp" \
    >"$work/$1.log" 2>&1 &
  pid=$!
}

# end_case CASE: waits until the run of CASE ends (at most until the deadline: a run that waits
# on itself is named and killed); sets $status and keeps its output directory.
end_case() {
  if ! wait_until "$1: the end of runvane" run_ended "$pid"; then
    fail "$1: runvane did not end: $(tail -n 3 "$work/$1.log" | paste -sd' ')"
    kill -9 "$pid" 2>/dev/null || true
  fi
  status=0
  wait "$pid" || status=$?
  keep_output "$1"
}

# run_case CASE TESTING: the run of CASE on TESTING, to its end.
run_case() {
  start_case "$@"
  end_case "$1"
}

# The reference: segmira itself as the module.
program_dir reference
ln -s "$segmira" "$work/bin-reference/segmira.exec"
run_case reference "$work/testing"
[ "$status" -eq 0 ] || fail "reference: exit status $status"
reference=$(cd "$work/out-reference" && ls -A)
[ -n "$reference" ] || fail "reference: no output"

# The daemon: started before any runvane, outside its processes; it runs each request's command
# line in the request's folder and answers with the status, until asked to stop.
mkfifo "$work/requests"
cat >"$work/daemon.py" <<'EOF'
import json
import subprocess
import sys

while True:
    with open(sys.argv[1]) as requests:
        for line in requests:
            request = json.loads(line)
            if request.get("stop"):
                sys.exit(0)
            status = subprocess.call(request["argv"], cwd=request["cwd"],
                                     stdin=subprocess.DEVNULL)
            with open(request["reply"], "w") as reply:
                reply.write(str(status))
EOF
/usr/bin/python3 "$work/daemon.py" "$work/requests" >"$work/daemon.log" 2>&1 &
daemon_pid=$!

declare -A wrapper=(
  [env-cleared]="#!/bin/bash
exec env -i PATH=/usr/bin:/bin \"$segmira\" \"\$@\""
  [descriptors-closed]="#!/bin/bash
for fd in \$(ls /proc/\$\$/fd); do
  if [ \"\$fd\" -gt 2 ]; then eval \"exec \$fd>&-\" 2>/dev/null || true; fi
done
exec \"$segmira\" \"\$@\""
  [python-call]="#!/usr/bin/python3
import subprocess
import sys
sys.exit(subprocess.call([\"$segmira\"] + sys.argv[1:]))"
  [new-session]="#!/bin/bash
exec setsid -w \"$segmira\" \"\$@\""
  [daemon]="#!/usr/bin/python3
import json
import os
import sys
import tempfile
folder = tempfile.mkdtemp(dir=\"$work\")
reply = os.path.join(folder, \"reply\")
os.mkfifo(reply)
request = {\"argv\": [\"$segmira\"] + sys.argv[1:], \"cwd\": os.getcwd(), \"reply\": reply}
with open(\"$work/requests\", \"w\") as requests:
    requests.write(json.dumps(request) + \"\\n\")
with open(reply) as answer:
    status = answer.read()
sys.exit(int(status) if status else 1)"
)
for case in env-cleared descriptors-closed python-call new-session daemon; do
  program_dir "$case"
  printf '%s\n' "${wrapper[$case]}" >"$work/bin-$case/segmira.exec"
  chmod +x "$work/bin-$case/segmira.exec"
  run_case "$case" "$work/testing"
  if [ "$status" -ne 0 ]; then
    fail "$case: exit status $status"
    tail -n 5 "$work/$case.log"
  fi
  ! grep -qF "waiting for another run writing" "$work/$case.log" \
    || fail "$case: runvane's module waited for a lock"
  [ "$(cd "$work/out-$case" && ls -A)" = "$reference" ] \
    || fail "$case: the output directory holds $(cd "$work/out-$case" && ls -A | paste -sd' ')"
  for file in $reference; do
    cmp -s "$work/out-$case/$file" "$work/out-reference/$file" \
      || fail "$case: $file differs from the reference"
  done
done
printf '%s\n' '{"stop": true}' >"$work/requests"
wait_until "the end of the daemon" run_ended "$daemon_pid" || fail "the daemon did not stop"
wait "$daemon_pid" || fail "the daemon ended with status $?"
daemon_pid=

# segmira run by hand into runvane's output name while the module runs: the module's wrapper
# runs segmira, says so, and fails once the test lets it go on (a named pipe).
case=by-hand
program_dir "$case"
mkfifo "$work/go"
printf '#!/bin/bash\n"%s" "$@" || exit\ntouch "%s"\nread -r _ <"%s"\nexit 1\n' \
  "$segmira" "$work/module-wrote" "$work/go" >"$work/bin-$case/segmira.exec"
chmod +x "$work/bin-$case/segmira.exec"
start_case "$case" "$work/testing-one"
module_wrote_or_ended() { [ -e "$work/module-wrote" ] || run_ended "$pid"; }
wait_until "$case: the module's segmira" module_wrote_or_ended || true
[ -e "$work/module-wrote" ] || fail "$case: the module's segmira did not write"
output=$work/out/${first}_OUT.img
# By hand, as a user would, while runvane runs on the name: it never waits for runvane.
run "$segmira" "$case-segmira" "$work/testing-one/$first.img" "$output" -m "$work/model" -s 0.5
[ "$status" -eq 0 ] || fail "$case: segmira by hand: exit status $status"
! grep -qF "waiting for another run writing" "$work/$case-segmira.log" \
  || fail "$case: segmira by hand waited for runvane"
echo go >"$work/go"
end_case "$case"
[ "$status" -eq 1 ] || fail "$case: exit status $status, expected 1"
stay="; files another program wrote there meanwhile stay: $output, ${output%.img}.hdr."
grep -qF "$stay" "$work/$case.log" || fail "$case: runvane's line does not name the user's files"
[ "$(cd "$work/out-$case" && ls -A | paste -sd' ')" = "${first}_OUT.hdr ${first}_OUT.img" ] \
  || fail "$case: the output directory holds $(cd "$work/out-$case" && ls -A | paste -sd' ')"
for suffix in img hdr; do
  cmp -s "$work/out-$case/${first}_OUT.$suffix" "$work/out-reference/${first}_OUT.$suffix" \
    || fail "$case: the user's ${first}_OUT.$suffix is not segmira's result"
done

# runvane started by runvane's module into the same names (the module a wrapper that starts a
# second runvane on the same testing and output directories, with segmira as its module): the
# second one stops at once with a line instead of waiting for the first for ever, and the first
# ends with status 1, its output directory empty.
case=nested
program_dir "$case"
program_dir "$case-inner"
ln -s "$segmira" "$work/bin-$case-inner/segmira.exec"
printf '#!/bin/bash\nexec "%s" "%s" "%s" "%s" "%s"\n' "$work/bin-$case-inner/runvane" \
  "$work/bin-$case-inner/config.txt" "$work/testing-one" "$work/out" "$work/tmp" \
  >"$work/bin-$case/segmira.exec"
chmod +x "$work/bin-$case/segmira.exec"
run_case "$case" "$work/testing-one"
[ "$status" -eq 1 ] || fail "$case: exit status $status, expected 1"
grep -qF "${first}_OUT.hdr is written by the runvane run that started this one" "$work/$case.log" \
  || fail "$case: the inner runvane did not say why it stopped"
[ -z "$(ls -A "$work/out-$case")" ] \
  || fail "$case: the output directory holds $(cd "$work/out-$case" && ls -A | paste -sd' ')"

finish "runvane with wrapped segmira"
