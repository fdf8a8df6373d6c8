#!/usr/bin/env bash
# A signal stops the caller and keeps the log:
#   interrupt_loop_test.sh BUILD_DIR
# A shell loop of three runs (segmira-gmm trainings, quadrel labellings) interrupted by SIGINT
# to its process group during the first run stops there, the shell dying of the signal; a
# training whose output goes to a log file keeps in it the lines printed before SIGTERM, and
# dies of the signal. The data are the smallest sample subjects and atlas; every run is
# interrupted within seconds of its start.
set -euo pipefail

build=${1:?usage: interrupt_loop_test.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=segmira/segmira_e2e_lib.sh
source "$here/segmira/segmira_e2e_lib.sh"
# shellcheck source-path=SCRIPTDIR source=patience.sh
source "$here/patience.sh"
segmira=$build/segmentation/segmira-gmm
quadrel=$build/quadrel/quadrel
require_programs "$segmira" "$quadrel" "$build/tools/seg_sample/make_seg_samples" \
  "$build/tools/sample_atlas/make_sample_atlas"
work=$(mktemp -d "${TMPDIR:-/tmp}/interrupt_loop.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_samples "$work/seg" --margin 20 --training 2 --heldout 0
"$build/tools/sample_atlas/make_sample_atlas" --voxel 2 "$work/atlas" >"$work/atlas.log"

# segmira-gmm: each run trains into tr; the first run is interrupted once it holds its lock.
mkdir "$work/loop-segmira"
/usr/bin/python3 "$here/interrupt_loop.py" loop "$work/loop-segmira" tr/training-run.lock INT -- \
  "$segmira" -r 1 "$work/seg/train" tr -n "$structures" -t 2 || fail "segmira-gmm in a loop"

# quadrel: each run registers in a folder of its own inside t; the first run is interrupted once
# it registers.
mkdir -p "$work/loop-quadrel/t"
/usr/bin/python3 "$here/interrupt_loop.py" loop "$work/loop-quadrel" 't/neurakit*/masked.brain.hdr' INT -- \
  "$quadrel" -i "$work/atlas/subject_brain.img" --atlas "$work/atlas/atlas_brain.img" \
  --atlaslabels "$work/atlas/atlas_labels.img" --tempdir t -o mask.img || fail "quadrel in a loop"

# A training with its output in a log file, ended by SIGTERM once it trains its first stage
# (after the region competitions it reports).
mkdir "$work/log-segmira"
/usr/bin/python3 "$here/interrupt_loop.py" log "$work/log-segmira" tr/1 TERM \
  "Region Competition Complete!" -- \
  "$segmira" -r 1 "$work/seg/train" tr -n "$structures" -t 2 || fail "segmira-gmm with a log file"

finish "interrupted loops and logs"
