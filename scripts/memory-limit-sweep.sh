#!/usr/bin/env bash
# Runs segmira-gmm (a training and a segmentation) and quadrel on the sample data under address
# space limits (ulimit -v) from 4 MB to 64 MB, and prints one row per run: the job, the limit,
# how it ended (exit status or signal), its standard error's line count and last line, and the
# temporaries it left. Every run should end with status 0, or 1 with one line, never by a signal.
# Uses the Release build in build/ (sanitizer builds cannot run under such limits).
# Usage: [JOBS="training segment quadrel"] [ATLAS_VOXEL=1|2] [LIMITS="8 9 10"] \
#        scripts/memory-limit-sweep.sh [WORKDIR]
# (WORKDIR: default a new folder under /tmp; the sample data made there is reused)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
work=${1:-$(mktemp -d /tmp/memory-sweep-XXXXXX)}
mkdir -p "$work"
cd "$work" || exit 1

# The sample data, made and trained once without a limit.
if [ ! -d seg/model ]; then
  "$build/tools/seg_sample/make_seg_samples" --voxel 2 --crop --training 2 --heldout 1 \
      --structures putamen seg >/dev/null || exit 1
  "$build/segmentation/segmira-gmm" -r 1 seg/train seg/training -n "$(wc -l <seg/structures.txt)" \
      -t 2 >/dev/null 2>&1 || exit 1
  "$root/scripts/assemble-model-dir.sh" seg/training seg/model >/dev/null || exit 1
fi
if [ ! -f atlas/subject_brain.img ]; then
  "$build/tools/sample_atlas/make_sample_atlas" --voxel "${ATLAS_VOXEL:-1}" atlas >/dev/null ||
      exit 1
fi
heldout=$(ls seg/heldout/*.brain.img | head -1)

# Runs "$@" in the folder run/ under the limit (MB); prints the row.
run_limited() {
  local job=$1 limit=$2
  shift 2
  rm -rf run && mkdir run
  (cd run && ulimit -v $((limit * 1024)) && exec "$@") >/dev/null 2>err.txt
  local status=$? ended
  if [ $status -gt 128 ]; then ended="signal $((status - 128))"; else ended="status $status"; fi
  local lines left
  lines=$(wc -l <err.txt)
  # Temporaries left in run/: hidden names and quadrel's temporary directories.
  left=$(find run -mindepth 1 \( -name '.*' -o -name 'neurakit*' \) | wc -l)
  printf '%-12s %3d MB  %-10s %d line(s)  temporaries %d  %s\n' "$job" "$limit" "$ended" \
      "$lines" "$left" "$(tail -1 err.txt)"
}

# True when the job is among those asked for (JOBS, default all three).
wanted() { [[ " ${JOBS:-training segment quadrel} " == *" $1 "* ]]; }

for limit in ${LIMITS:-$(seq 4 2 64)}; do
  wanted training && run_limited training "$limit" "$build/segmentation/segmira-gmm" -r 1 \
      ../seg/train training -n "$(wc -l <seg/structures.txt)" -t 2
  wanted segment && run_limited segment "$limit" "$build/segmentation/segmira-gmm" \
      "../$heldout" labels.img -m ../seg/model
  wanted quadrel && run_limited quadrel "$limit" "$build/quadrel/quadrel" \
      -i ../atlas/subject_brain.img --atlas ../atlas/atlas_brain.img \
      --atlaslabels ../atlas/atlas_labels.img -o mask.img -l labels.img
done
