#!/usr/bin/env bash
# Runs each of the four programs on small sample data under address-space limits (ulimit -v),
# from FROM_KB up in steps of STEP_KB until a run succeeds, and checks how each run ended: with
# status 0, with status 1 and one line on standard error, or unable to start at all (status 127
# from the loader), never by a signal; no temporary may be left. The jobs: a training and a
# segmentation by segmira-gmm, a segmentation by segmira, quadrel's labelling (the 2 mm atlas) and
# runvane running the real segmira (under the same limit) on one volume.
# Uses the Release build in build/ (sanitizer builds cannot run under such limits).
#
# Writes every run to WORKDIR/runs.txt (job, limit, how it ended, standard error's line count and
# last line, temporaries left) and prints, per job, the ranges of limits that ended alike, the
# runs that broke a rule, and the limit at which it first succeeded. Status 0 when no run broke
# a rule, 1 otherwise.
# Usage: [JOBS="training segment segmira quadrel runvane"] [FROM_KB=4096] [STEP_KB=64]
#        [TO_KB=1048576] scripts/memory-limit-sweep.sh [WORKDIR]
# (WORKDIR: default a new folder under /tmp; the sample data made there is reused)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
work=${1:-$(mktemp -d /tmp/memory-sweep-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work" || exit 1
from_kb=${FROM_KB:-4096}
step_kb=${STEP_KB:-64}
to_kb=${TO_KB:-1048576}

# The sample data, made and trained once without a limit.
if [ ! -d seg/model-plain ]; then
  rm -rf seg
  "$build/tools/seg_sample/make_seg_samples" --voxel 2 --crop --training 2 --heldout 1 \
      --structures putamen seg >/dev/null || exit 1
  for variant in gmm:segmira-gmm plain:segmira; do
    "$build/segmentation/${variant#*:}" -r 1 seg/train "seg/training-${variant%%:*}" \
        -n "$(wc -l <seg/structures.txt)" -t 2 >/dev/null 2>&1 || exit 1
    "$root/scripts/assemble-model-dir.sh" "seg/training-${variant%%:*}" \
        "seg/model-${variant%%:*}" >/dev/null || exit 1
  done
fi
if [ ! -f atlas/subject_brain.img ]; then
  "$build/tools/sample_atlas/make_sample_atlas" --voxel "${ATLAS_VOXEL:-2}" atlas >/dev/null ||
      exit 1
fi
heldout=$(ls "$work"/seg/heldout/*.brain.img | head -1)
# runvane works from its own folder: a copy of it and the real segmira beside it.
if [ ! -f bin/config.txt ]; then
  rm -rf bin testing && mkdir bin testing
  cp "$build/runvane/runvane" bin/runvane
  ln -s "$build/segmentation/segmira" bin/segmira.exec
  cp "$heldout" testing/subject.img
  cp "${heldout%.img}.hdr" testing/subject.hdr
  printf '%s\nSEGMIRA 1 -s 0.5\n' "$work/seg/model-plain" >bin/config.txt
fi

# Runs JOB in the folder run/ under the limit (KB); appends its row to runs.txt and returns 0
# when it succeeded.
run_limited() {
  local job=$1 limit=$2
  local -a command
  case $job in
  training) command=("$build/segmentation/segmira-gmm" -r 1 "$work/seg/train" training
      -n "$(wc -l <"$work/seg/structures.txt")" -t 2) ;;
  segment) command=("$build/segmentation/segmira-gmm" "$heldout" labels.img
      -m "$work/seg/model-gmm") ;;
  segmira) command=("$build/segmentation/segmira" "$heldout" labels.img -m "$work/seg/model-plain") ;;
  quadrel) command=("$build/quadrel/quadrel" -i "$work/atlas/subject_brain.img"
      --atlas "$work/atlas/atlas_brain.img" --atlaslabels "$work/atlas/atlas_labels.img"
      -o mask.img -l labels.img) ;;
  runvane) command=("$work/bin/runvane" "$work/bin/config.txt" "$work/testing" "$work/run/out"
      "$work/run/tmp") ;;
  esac
  rm -rf run && mkdir -p run/out run/tmp
  (cd run && ulimit -v "$limit" && exec "${command[@]}") >/dev/null 2>err.txt
  local status=$? ended
  if [ $status -gt 128 ]; then ended="signal-$((status - 128))"; else ended="status-$status"; fi
  # Temporaries left in run/: hidden names, quadrel's temporary folders, partial files.
  local left
  left=$(find run -mindepth 1 \( -name '.*' -o -name 'neurakit*' -o -name '*.part' \) | wc -l)
  printf '%s %d %s %d %d %s\n' "$job" "$limit" "$ended" "$(wc -l <err.txt)" "$left" \
      "$(tail -n 1 err.txt | tr -d '\n')" >>runs.txt
  [ $status -eq 0 ]
}

# True when a run that ended so (ENDED, standard error's LINES, temporaries LEFT) broke a rule:
# a signal, a temporary left, status 1 without exactly one line, any status but 0, 1 and 127.
broken() {
  local ended=$1 lines=$2 left=$3
  case $ended in
  signal-*) return 0 ;;
  status-0 | status-127) ;;
  status-1) [ "$lines" -eq 1 ] || return 0 ;;
  *) return 0 ;;
  esac
  [ "$left" -ne 0 ]
}

: >runs.txt
failed=0
for job in ${JOBS:-training segment segmira quadrel runvane}; do
  limit=$from_kb
  while [ "$limit" -le "$to_kb" ] && ! run_limited "$job" "$limit"; do
    limit=$((limit + step_kb))
  done
  echo "$job: first success at ${limit} KB (from ${from_kb} KB in steps of ${step_kb} KB)"
  # Ranges of limits that ended alike (the last line's numbers left out).
  awk -v job="$job" '$1 == job {
      line = ""; for (i = 6; i <= NF; ++i) line = line " " $i
      gsub(/[0-9]+/, "N", line)
      key = $3 " " $4 " line(s), left " $5 ":" line
      if (key != last) { if (last != "") print "  " from "-" to " KB: " last; from = $2; last = key }
      to = $2
    } END { if (last != "") print "  " from "-" to " KB: " last }' runs.txt
  while read -r _ limit ended lines left last; do
    if broken "$ended" "$lines" "$left"; then
      echo "  BROKEN at $limit KB: $ended, $lines line(s), $left temporaries left: $last"
      failed=1
    fi
  done < <(grep "^$job " runs.txt)
done
exit $failed
